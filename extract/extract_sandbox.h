// The confinement the extractor puts itself in before it reads a downloaded file, so that a
// parser exploit in a hostile page or document gets a process that can do nothing but read
// files and write its output.
//
// Contract
// - enterExtractSandbox() holds for the rest of the process's life, for every thread it has:
//   no new privileges (no set-user-ID program, no file capabilities), and a seccomp allow-list
//   of the system calls that reading a file, decoding it and writing standard output make. Any
//   other call kills the whole process with SIGSYS. Among the calls that kill:
//   - new processes: fork, vfork, clone without a shared address space, execve, execveat;
//   - the network: socket, socketpair, connect, bind;
//   - writing: opening for writing, creating, truncating; unlink, rename, mkdir, chmod, ...;
//     write and writev to any descriptor but standard output and standard error;
//   - escaping the caller's kill: setsid, setpgid; signals to other processes; ptrace.
//   clone3 fails with ENOSYS (its flags cannot be checked; the C library then tries clone).
// - Sanitizer builds allow what the sanitizers' own run-time needs on top (the leak checker
//   stops the process with a helper that shares its memory and traces it): clone sharing the
//   address space, ptrace of this process only, wait4, prctl. The denials above still hold.
// - False when the kernel refused the filter; the caller must then not read the file.
// - Call it from the process's main thread, before opening the untrusted file.
#ifndef TAMBERLIN_EXTRACT_EXTRACT_SANDBOX_H_
#define TAMBERLIN_EXTRACT_EXTRACT_SANDBOX_H_

namespace tamberlin {

bool enterExtractSandbox();

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_EXTRACT_SANDBOX_H_
