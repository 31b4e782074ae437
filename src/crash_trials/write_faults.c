// A write shim for the I/O fault trials, loaded with LD_PRELOAD into a child
// process. For the paths that start with MORAVEN_FAULT_DIR (a folder, or a
// folder and the start of a name) it makes the file system act
//   MORAVEN_FAULT=full      as a full disk: writes fail with ENOSPC once
//                           MORAVEN_FAULT_AFTER bytes (default 0) were written;
//   MORAVEN_FAULT=readonly  as a read-only folder: opening for writing,
//                           creating, renaming and removing fail with EROFS.
// Everything else passes through unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Bytes let through so far below the folder, summed over all descriptors and streams of the
// process; a refused write adds nothing.
static long long written_so_far;

static const char* fault(void) { return getenv("MORAVEN_FAULT"); }

// Compares plain text prefixes without resolving links or "..": with /tmp/w/data as the folder,
// /tmp/w/data.db matches as well. Without the variable no path matches.
static int below_folder(const char* path) {
  const char* folder = getenv("MORAVEN_FAULT_DIR");
  if (folder == NULL || path == NULL) return 0;
  return strncmp(path, folder, strlen(folder)) == 0;
}

// The absolute form of a path given relative to a directory descriptor.
static int path_below(int dirfd, const char* path) {
  if (path == NULL) return 0;
  // For an absolute path the directory descriptor is ignored, as openat itself does.
  if (path[0] == '/') return below_folder(path);
  char base[PATH_MAX], full[PATH_MAX * 2];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    // readlink writes no terminating zero, so one byte is kept free for it.
    ssize_t len = readlink(link, base, sizeof base - 1);
    if (len < 0) return 0;
    base[len] = '\0';
  }
  snprintf(full, sizeof full, "%s/%s", base, path);
  return below_folder(full);
}

// Finds the path behind a descriptor through /proc, which names the file with links resolved.
// MORAVEN_FAULT_DIR must therefore be given in resolved form for writes to match. Pipes and
// sockets have no such path and pass.
static int fd_below(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, target, sizeof target - 1);
  if (len < 0) return 0;
  target[len] = '\0';
  return below_folder(target);
}

// False when MORAVEN_FAULT is unset, so every wrapper then goes straight to the real function.
static int is(const char* mode) { return fault() != NULL && strcmp(fault(), mode) == 0; }

// Whether a write of `count` bytes to `fd` is refused as the disk being full.
static int disk_full(int fd, size_t count) {
  // Empty writes need no space and pass even on a full disk.
  if (!is("full") || count == 0 || !fd_below(fd)) return 0;
  const char* after = getenv("MORAVEN_FAULT_AFTER");
  long long limit = after != NULL ? atoll(after) : 0;
  // A write that would cross the limit is refused whole, not shortened. With a limit of 100 and 90
  // bytes written, 20 more fail and the count stays at 90, so a later write of 10 still succeeds.
  if (written_so_far + (long long)count > limit) {
    errno = ENOSPC;
    return 1;
  }
  written_so_far += (long long)count;
  return 0;
}

// Sets errno itself, so the wrappers have just to return their own failure value.
static int refused_change(int dirfd, const char* path) {
  if (!is("readonly") || !path_below(dirfd, path)) return 0;
  errno = EROFS;
  return 1;
}

// Looks up the next definition after this library, normally the one in libc. Calling the name
// directly would enter the wrapper again without end.
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// The mode argument of open and openat, present only when they may create.
#define CREATION_MODE(flags)               \
  mode_t mode = 0;                         \
  if ((flags) & (O_CREAT | O_TMPFILE)) {   \
    va_list args;                          \
    va_start(args, flags);                 \
    mode = va_arg(args, mode_t);           \
    va_end(args);                          \
  }

// O_CREAT and O_TRUNC count even with read-only access, since they can change the folder or the
// file.
static int writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// The mode is passed on in every case; without a creating flag it is 0 and the real call ignores
// it.
int openat(int dirfd, const char* path, int flags, ...) {
  CREATION_MODE(flags);
  if (writes(flags) && refused_change(dirfd, path)) return -1;
  return REAL(openat)(dirfd, path, flags, mode);
}
// Programs built for 64-bit file offsets may import the names ending in 64, so these lead to the
// same wrapper.
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int open(const char* path, int flags, ...) {
  CREATION_MODE(flags);
  if (writes(flags) && refused_change(AT_FDCWD, path)) return -1;
  return REAL(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

FILE* fopen(const char* path, const char* mode) {
  // Modes with w, a or + can write; "r" and "rb" have none of these and pass.
  if (strpbrk(mode, "wa+") != NULL && refused_change(AT_FDCWD, path)) return NULL;
  return REAL(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

// Wrapped separately because libc flushes its streams internally, without coming through the write
// wrapper below. Bytes are thus counted when handed to the stream, not when they reach the file.
size_t fwrite(const void* data, size_t size, size_t n, FILE* stream) {
  if (disk_full(fileno(stream), size * n)) return 0;
  return REAL(fwrite)(data, size, n, stream);
}
size_t fwrite_unlocked(const void* data, size_t size, size_t n, FILE* stream) {
  if (disk_full(fileno(stream), size * n)) return 0;
  return REAL(fwrite_unlocked)(data, size, n, stream);
}

ssize_t write(int fd, const void* data, size_t count) {
  if (disk_full(fd, count)) return -1;
  return REAL(write)(fd, data, count);
}
ssize_t pwrite(int fd, const void* data, size_t count, off_t at) {
  if (disk_full(fd, count)) return -1;
  return REAL(pwrite)(fd, data, count, at);
}
ssize_t pwrite64(int fd, const void* data, size_t count, off_t at) __attribute__((alias("pwrite")));
// The parts are added up first, so the call is refused or let through as one write.
ssize_t writev(int fd, const struct iovec* parts, int n) {
  size_t count = 0;
  for (int i = 0; i < n; ++i) count += parts[i].iov_len;
  if (disk_full(fd, count)) return -1;
  return REAL(writev)(fd, parts, n);
}
// Reserving space counts like writing it: the length is taken from the same limit.
int fallocate(int fd, int mode, off_t at, off_t length) {
  if (disk_full(fd, (size_t)length)) return -1;
  return REAL(fallocate)(fd, mode, at, length);
}

int mkdir(const char* path, mode_t mode) {
  if (refused_change(AT_FDCWD, path)) return -1;
  return REAL(mkdir)(path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (refused_change(dirfd, path)) return -1;
  return REAL(mkdirat)(dirfd, path, mode);
}
int rename(const char* from, const char* to) {
  // Renaming changes both folders, so either end below the folder is enough to refuse it.
  if (refused_change(AT_FDCWD, from) || refused_change(AT_FDCWD, to)) return -1;
  return REAL(rename)(from, to);
}
int renameat(int fromfd, const char* from, int tofd, const char* to) {
  if (refused_change(fromfd, from) || refused_change(tofd, to)) return -1;
  return REAL(renameat)(fromfd, from, tofd, to);
}
int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  if (refused_change(fromfd, from) || refused_change(tofd, to)) return -1;
  return REAL(renameat2)(fromfd, from, tofd, to, flags);
}
int unlink(const char* path) {
  if (refused_change(AT_FDCWD, path)) return -1;
  return REAL(unlink)(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  if (refused_change(dirfd, path)) return -1;
  return REAL(unlinkat)(dirfd, path, flags);
}
int rmdir(const char* path) {
  if (refused_change(AT_FDCWD, path)) return -1;
  return REAL(rmdir)(path);
}
int link(const char* from, const char* to) {
  // Just the new name is checked, because linking adds an entry there and leaves the source folder
  // as it was.
  if (refused_change(AT_FDCWD, to)) return -1;
  return REAL(link)(from, to);
}
int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
  if (refused_change(tofd, to)) return -1;
  return REAL(linkat)(fromfd, from, tofd, to, flags);
}
