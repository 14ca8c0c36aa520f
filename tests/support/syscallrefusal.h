#pragma once

// Linux: makes this process (every thread, and every program it starts afterwards) see a
// kernel without some file-system features, with a seccomp filter that answers their calls
// with the error an older kernel or another file system gives. Lets a test run the fallbacks
// of the client folder service on a kernel that has everything.
//
//   "openat2"  openat2 answers ENOSYS (kernels before 5.6)
//   "flink"    linkat of a descriptor itself (AT_EMPTY_PATH) answers ENOENT (kernels before
//              6.10 for a process without CAP_DAC_READ_SEARCH)
//   "tmpfile"  open with O_TMPFILE answers EOPNOTSUPP (file systems without unnamed files)

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// `features`: names from the list above, separated by ','. False when an unknown name is
// given or the system refuses the filter.
inline bool refuseSystemFeatures(const QByteArray &features)
{
#if !defined(__x86_64__)
    (void)features;
    return false; // the filter below judges x86-64 system call numbers
#else
    std::vector<sock_filter> program;
    const auto load = [&](std::size_t offset) {
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, __u32(offset)));
    };
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    // One rule: the call `number`, and when `argument` is not negative that argument's low 32
    // bits sharing a bit with `mask`, is answered with `error`.
    const auto rule = [&](int number, int argument, __u32 mask, int error) {
        load(offsetof(seccomp_data, nr));
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(number), 0, __u8(argument < 0 ? 1 : 3)));
        if (argument >= 0) {
            load(offsetof(seccomp_data, args) + sizeof(__u64) * std::size_t(argument));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | __u32(error)));
    };
    // The kernel's own O_TMPFILE bit; the C library's O_TMPFILE and __O_TMPFILE add O_DIRECTORY.
    constexpr __u32 unnamedFileFlag = 020000000;
    for (const QByteArray &feature : features.split(',')) {
        if (feature == "openat2")
            rule(SYS_openat2, -1, 0, ENOSYS);
        else if (feature == "flink")
            rule(SYS_linkat, 4, AT_EMPTY_PATH, ENOENT);
        else if (feature == "tmpfile")
            rule(SYS_openat, 2, unnamedFileFlag, EOPNOTSUPP);
        else
            return false;
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    sock_fprog filter {};
    filter.len = static_cast<unsigned short>(program.size());
    filter.filter = program.data();
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
#endif
}
