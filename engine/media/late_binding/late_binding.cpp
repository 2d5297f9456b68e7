// The media libraries, bound at the first call instead of at start: loading them and their
// hundred dependencies took about half of the main program's time to its first paint, and
// start-up calls none of them.
//
// Each function of media_functions.inc gets an entry point of its own name here. The entry
// jumps through its slot once the slot is filled; until then it hands its entry record to
// one resolver, which opens the library, looks the name up, fills the slot and jumps on with
// every argument register as it came (x86-64 System V: six integer, eight vector registers
// and %al for variadic calls).
extern "C" {
#include <libavcodec/version_major.h>
#include <libavfilter/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswscale/version_major.h>
}

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(__x86_64__)
#error "the media libraries' late binding has entry points for x86-64 only"
#endif

namespace {

enum Library { kFormat, kCodec, kUtil, kFilter, kScale, kLibraryCount };

#define ORV_TEXT(x) #x
#define ORV_SONAME(base, major) "lib" base ".so." ORV_TEXT(major)

const char* const kSonames[kLibraryCount] = {
    ORV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), ORV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ORV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),     ORV_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR),
    ORV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};

std::atomic<void*> g_handles[kLibraryCount];

void* OpenLibrary(int library)
{
    if (void* open = g_handles[library].load(std::memory_order_acquire))
        return open;
    // Opened twice by two threads at once is harmless: the loader counts, both get one object.
    void* handle = dlopen(kSonames[library], RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        std::fprintf(stderr, "orvkv: the media library %s cannot be loaded: %s\n", kSonames[library], dlerror());
        std::abort();
    }
    g_handles[library].store(handle, std::memory_order_release);
    return handle;
}

} // namespace

// The record an entry point hands to the resolver; the slot comes first, where the entry
// point reads it.
struct LateEntry {
    void* address;
    const char* name;
    int library;
};

extern "C" __attribute__((visibility("hidden"))) void* orv_late_resolve(LateEntry* entry)
{
    void* address = dlsym(OpenLibrary(entry->library), entry->name);
    if (!address) {
        std::fprintf(stderr, "orvkv: %s is missing from the media library %s\n", entry->name, kSonames[entry->library]);
        std::abort();
    }
    __atomic_store_n(&entry->address, address, __ATOMIC_RELEASE);
    return address;
}

// %r11 holds the entry record. The frame keeps the stack 16-byte aligned for the call.
asm(R"(
    .text
    .p2align 4
    .type orv_late_thunk, @function
orv_late_thunk:
    endbr64
    pushq %rbp
    movq %rsp, %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    call orv_late_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    jmpq *%r11
    .size orv_late_thunk, .-orv_late_thunk
)");

#define ORV_LATE_SYMBOL(library, name)                                                                          \
    extern "C" {                                                                                                  \
    __attribute__((visibility("hidden"))) LateEntry orv_late_entry_##name = {nullptr, #name, library};            \
    }                                                                                                             \
    asm(".text\n"                                                                                                 \
        ".p2align 4\n"                                                                                            \
        ".globl " #name "\n"                                                                                      \
        ".type " #name ", @function\n" #name ":\n"                                                                \
        "    endbr64\n"                                                                                           \
        "    movq orv_late_entry_" #name "(%rip), %r11\n"                                                        \
        "    testq %r11, %r11\n"                                                                                  \
        "    jz 1f\n"                                                                                             \
        "    jmpq *%r11\n"                                                                                        \
        "1:  leaq orv_late_entry_" #name "(%rip), %r11\n"                                                        \
        "    jmp orv_late_thunk\n"                                                                                \
        ".size " #name ", .-" #name "\n");
#include "media_functions.inc"
#undef ORV_LATE_SYMBOL
