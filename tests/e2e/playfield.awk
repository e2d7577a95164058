# Reads a 640 x 480 frame as ImageMagick's txt: listing and describes what is in play:
#   blocks N          the number of 16 x 16 cells that hold the block tile
#   cells c,r ...     those cells
#   ship X Y W H SIG  the box around every other lit pixel, and a checksum of its picture
# The block tile is the picture that most lit cells share; a frame with fewer than two
# blocks has no tile to find and reports "blocks 0".
BEGIN { FS = "[,: ]+"; for (i = 0; i < 16; i++) hexdigit[substr("0123456789ABCDEF", i + 1, 1)] = i }
function hexval(s, i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + hexdigit[toupper(substr(s, i, 1))]; return v }
/^#/ { next }
{
  x = $1 + 0; y = $2 + 0; key = $0; sub(/^[^#]*#/, "", key); key = substr(key, 1, 6)
  c = int(x / 16); r = int(y / 16)
  cell[c, r] = cell[c, r] key
  if (key != "000000") { lit[c, r] = 1; pix[x, y] = key }
}
END {
  for (k in lit) seen[cell[k]]++
  best = ""; most = 1
  for (s in seen) if (seen[s] > most) { most = seen[s]; best = s }
  n = 0; list = ""
  for (k in lit) if (best != "" && cell[k] == best) { split(k, cr, SUBSEP); block[k] = 1; n++; list = list " " cr[1] "," cr[2] }
  print "blocks " n
  print "cells" list
  minx = 9999; miny = 9999; maxx = -1; maxy = -1
  for (p in pix) {
    split(p, xy, SUBSEP)
    if ((int(xy[1] / 16), int(xy[2] / 16)) in block) continue
    if (xy[1] < minx) minx = xy[1]; if (xy[1] > maxx) maxx = xy[1]
    if (xy[2] < miny) miny = xy[2]; if (xy[2] > maxy) maxy = xy[2]
  }
  if (maxx < 0) { print "ship none"; exit }
  sig = 0
  for (yy = miny; yy <= maxy; yy++)
    for (xx = minx; xx <= maxx; xx++) {
      v = ((xx, yy) in pix) ? pix[xx, yy] : "000000"
      sig = (sig * 31 + hexval(v) + 7) % 1000000007
    }
  print "ship " minx " " miny " " (maxx - minx + 1) " " (maxy - miny + 1) " " sig
}
