#!/bin/bash
# The shipped program links nothing of testhooks/: none of the procedures its headers
# declare is defined in it, while the test program defines every one. (The game's hook
# table itself is in core/ and stays empty in the shipped program.)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/test_hooks.sh"

SHIPPED=$QUARBO
test_hooks_program
HEADERS=("$(dirname "$0")"/../../testhooks/*.h)
names=$(sed -n 's/^[A-Za-z_][A-Za-z_0-9 *]* \**\([A-Z][A-Za-z0-9_]*\)(.*/\1/p' "${HEADERS[@]}" | sort -u)
[ "$(echo "$names" | wc -w)" -ge 4 ] || e2e_fail "found only '$names' in ${HEADERS[*]}"

defined() { nm -C --defined-only "$1" | grep -Eo "[A-Za-z_0-9:]+\(" | tr -d '(' | sort -u; }
defined "$SHIPPED" >"$E2E_TMP/shipped"
defined "$QUARBO" >"$E2E_TMP/testhooks"
[ -s "$E2E_TMP/shipped" ] || e2e_fail "nm found no procedures in $SHIPPED"
for name in $names; do
  grep -qx "$name" "$E2E_TMP/testhooks" || e2e_fail "the test program does not define $name"
  if grep -qx "$name" "$E2E_TMP/shipped"; then e2e_fail "the shipped program defines $name"; fi
  echo "ok: $name only in the test program"
done
echo "PASS"
