/* A read fault on request, for the tests of the readers: preloaded
 * (LD_PRELOAD) into a run, it makes the k-th read of one file fail with EIO.
 *
 *   READFAULT_PATH=FILE  the file whose reads count (or READFAULT_FD=N: the
 *                        file open on descriptor N when the run starts, such
 *                        as the pipe on standard input)
 *   READFAULT_CALL=K     the read that fails, from 1; 0: none fails
 *   READFAULT_COUNT=OUT  OUT gets the number of reads of the file when the
 *                        run exits
 *
 * Only that one read fails: the ones after it read on, so a reader that goes
 * on after a failure reads the bytes that follow it.  Every read of the file
 * counts, whatever the descriptor (the same device and inode): read, readv,
 * pread and preadv, also those the C library's streams make.  Those are
 * internal calls of the C library that no preloaded symbol can replace, so
 * the shim traps the system calls themselves: a seccomp filter sends each of
 * them to the SIGSYS handler below, which fails the chosen one and makes
 * every other itself (a call whose sixth argument is the shim's mark passes
 * the filter).  Where the filter cannot be set (a kernel or emulator without
 * seccomp, another architecture) a run with READFAULT_CALL set ends at once
 * with status 77, which the tests take for "cannot test here". */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#define MARK 0x5eadfa17u

static dev_t targetdev;
static ino_t targetino;
static long failat;
static long reads;
static int countfd = -1;

static int istarget(long fd)
{
    struct stat st;
    if (syscall(SYS_fstat, fd, &st, 0, 0, 0, MARK) != 0) return 0;
    return st.st_dev == targetdev && st.st_ino == targetino;
}


#if defined(__x86_64__)
#define AUDITARCH AUDIT_ARCH_X86_64
#define SYSNUMBER(g) (g)[REG_RAX]
#define ARG(g, i) (g)[(const int[]){REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8}[i]]
#define RESULT(g) (g)[REG_RAX]
#define REGISTERS(uc) ((uc)->uc_mcontext.gregs)
typedef greg_t reg;
#elif defined(__aarch64__)
#define AUDITARCH AUDIT_ARCH_AARCH64
#define SYSNUMBER(g) (g)[8]
#define ARG(g, i) (g)[i]
#define RESULT(g) (g)[0]
#define REGISTERS(uc) ((uc)->uc_mcontext.regs)
typedef unsigned long long reg;
#endif

#ifdef AUDITARCH
static void onsigsys(int signal, siginfo_t *info, void *context)
{
    (void)signal;
    (void)info;
    int saved = errno;
    reg *g = REGISTERS((ucontext_t *)context);
    long fd = (long)ARG(g, 0);
    if (istarget(fd)) {
        long n = __atomic_add_fetch(&reads, 1, __ATOMIC_SEQ_CST);
        if (n == failat) {
            RESULT(g) = -EIO;
            errno = saved;
            return;
        }
    }
    long result = syscall((long)SYSNUMBER(g), fd, (long)ARG(g, 1), (long)ARG(g, 2),
                          (long)ARG(g, 3), (long)ARG(g, 4), MARK);
    RESULT(g) = result == -1 ? -errno : result;
    errno = saved;
}

/* The filter: the read calls without the mark trap, everything else runs. */
static int setfilter(void)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDITARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pread64, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_readv, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_preadv, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[5])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MARK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onsigsys;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (sigaction(SIGSYS, &action, NULL) != 0) return -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0)
        return 0;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}
#else
static int setfilter(void)
{
    return -1;
}
#endif

__attribute__((constructor)) static void readfault(void)
{
    const char *path = getenv("READFAULT_PATH");
    const char *fd = getenv("READFAULT_FD");
    const char *call = getenv("READFAULT_CALL");
    const char *count = getenv("READFAULT_COUNT");
    if (call == NULL) return;
    struct stat st;
    if (path ? stat(path, &st) != 0 : fd ? fstat(atoi(fd), &st) != 0 : 1) {
        fprintf(stderr, "readfault: READFAULT_PATH or READFAULT_FD names no file\n");
        _exit(2);
    }
    targetdev = st.st_dev;
    targetino = st.st_ino;
    failat = atol(call);
    if (count) countfd = open(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (count && countfd < 0) {
        fprintf(stderr, "readfault: cannot open %s\n", count);
        _exit(2);
    }
    if (setfilter() != 0) {
        fprintf(stderr, "readfault: no seccomp filter here\n");
        _exit(77);
    }
}

/* The count into the count file as the run exits (also by exit(1)). */
__attribute__((destructor)) static void writecount(void)
{
    if (countfd < 0) return;
    char digits[24];
    int length = snprintf(digits, sizeof digits, "%ld", __atomic_load_n(&reads, __ATOMIC_SEQ_CST));
    if (write(countfd, digits, (size_t)length) != length) _exit(2);
}
