#include "extract/extract_sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>

// Whether a sanitizer's run-time is linked in (GCC and Clang spell it differently).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMBERLIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMBERLIN_SANITIZED 1
#endif
#endif

namespace tamberlin {

namespace {

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

bool allow(const Filter& filter, int call) {
  return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) == 0;
}

// The calls that reading, decoding and the C and C++ run-times make, without arguments that
// could reach beyond the process.
constexpr int kPlainCalls[] = {
    SCMP_SYS(read),
    SCMP_SYS(pread64),
    SCMP_SYS(readv),
    SCMP_SYS(lseek),
    SCMP_SYS(close),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(stat),
    SCMP_SYS(lstat),
    SCMP_SYS(statx),
    SCMP_SYS(getdents64),
    SCMP_SYS(getdents),
    SCMP_SYS(readlink),
    SCMP_SYS(readlinkat),
    SCMP_SYS(access),
    SCMP_SYS(faccessat),
    SCMP_SYS(faccessat2),
    SCMP_SYS(fcntl),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(brk),
    SCMP_SYS(futex),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getrlimit),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),
    SCMP_SYS(sched_yield),
    SCMP_SYS(nanosleep),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    // Reading text in images: the C library's count of memory (sysconf) that tesseract asks for
    // gives the machine's memory and load figures, nothing of other processes.
    SCMP_SYS(sysinfo),
};

// open and openat read only: no write access, no creating, no truncating.
bool allowReadOnlyOpen(const Filter& filter) {
  const scmp_datum_t writeFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                          SCMP_A2(SCMP_CMP_MASKED_EQ, writeFlags, 0)) == 0 &&
         seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                          SCMP_A1(SCMP_CMP_MASKED_EQ, writeFlags, 0)) == 0;
}

// write and writev to standard output and standard error only.
bool allowStandardWrites(const Filter& filter) {
  for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 1,
                           SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Signals to itself only: abort() raises SIGABRT that way.
bool allowSignalsToItself(const Filter& filter, pid_t self) {
  const scmp_datum_t pid = static_cast<scmp_datum_t>(self);
  return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(kill), 1,
                          SCMP_A0(SCMP_CMP_EQ, pid)) == 0 &&
         seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                          SCMP_A0(SCMP_CMP_EQ, pid)) == 0 &&
         seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(tkill), 1,
                          SCMP_A0(SCMP_CMP_EQ, pid)) == 0;
}

// Its own limits may be read, never changed.
bool allowReadingLimits(const Filter& filter) {
  return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2,
                          SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
}

#ifdef TAMBERLIN_SANITIZED
// The leak checker stops the world from a helper made with clone(CLONE_VM | ...), which traces
// this process and is waited for; the helper inherits the filter, so it cannot exec either.
bool allowSanitizerCalls(const Filter& filter, pid_t self) {
  const scmp_datum_t sharedMemoryOnly = CLONE_VM | CLONE_VFORK;
  return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                          SCMP_A0(SCMP_CMP_MASKED_EQ, sharedMemoryOnly, CLONE_VM)) == 0 &&
         seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(ptrace), 1,
                          SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) == 0 &&
         allow(filter, SCMP_SYS(wait4)) && allow(filter, SCMP_SYS(prctl)) &&
         allow(filter, SCMP_SYS(getppid)) && allow(filter, SCMP_SYS(sched_getaffinity)) &&
         allow(filter, SCMP_SYS(set_robust_list)) && allow(filter, SCMP_SYS(rseq));
}
#endif

}  // namespace

bool enterExtractSandbox() {
  Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) return false;
  // no_new_privs is set as the filter loads; every thread gets the filter (a sanitizer's
  // background thread too).
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1) != 0 ||
      seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) {
    return false;
  }
  for (int call : kPlainCalls) {
    if (!allow(filter, call)) return false;
  }
  const pid_t self = ::getpid();
  if (!allowReadOnlyOpen(filter) || !allowStandardWrites(filter) ||
      !allowSignalsToItself(filter, self) || !allowReadingLimits(filter)) {
    return false;
  }
  // Asking whether a descriptor is a terminal is harmless; the answer is no.
  if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0) != 0 ||
      seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0) {
    return false;
  }
#ifdef TAMBERLIN_SANITIZED
  if (!allowSanitizerCalls(filter, self)) return false;
#endif
  // no_new_privs is also asked for on its own, so that it holds even if loading failed halfway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return seccomp_load(filter.get()) == 0;
}

}  // namespace tamberlin
