// Files are POSIX descriptors behind kernel-object handles.
#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/native.h"

namespace {

// Owns the descriptor: deleting the object closes it.
class FileObject final : public platform::KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (!name || !*name || access != GENERIC_READ || disposition != OPEN_EXISTING)
    return INVALID_HANDLE_VALUE;
  // Non-blocking for the open only, so that a FIFO of that name cannot hang the game.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // open() also accepts a FIFO or a directory for reading, so the type is checked on the open
  // descriptor itself. O_NONBLOCK is then cleared for the later reads.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new FileObject(fd);
  HANDLE h = platform::RegisterHandle(file);
  // Without a handle the object still belongs to this function; its destructor closes fd.
  if (!h) {
    delete file;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* read, void*) {
  if (read) *read = 0;
  // The cast gives null for a kernel object of another kind.
  auto* f = dynamic_cast<FileObject*>(platform::LookupHandle(file));
  if (!f || (!buffer && count)) return FALSE;
  DWORD done = 0;
  // One read() may give fewer bytes than asked, so this goes on until count is reached or 0 marks
  // the end. After an error *read stays 0, even if earlier rounds filled part of the buffer.
  while (done < count) {
    const ssize_t n = ::read(f->fd(), static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FALSE;
    if (n == 0) break;
    done += DWORD(n);
  }
  if (read) *read = done;
  return TRUE;
}
