// The few routines the compiler calls by name, for intro.exe, which links no C
// runtime to take them from: block copy, fill and compare, and the stack probe
// of functions with more than a page of locals. Compiled so that the loops
// here are not turned back into calls of themselves
// (-fno-tree-loop-distribute-patterns, intro_windows.cmake). The test programs
// built from intro.exe's objects link them too, in place of the C runtime's.
#include <cstddef>

extern "C" {

// The string instructions are short and fast on every x86-64 processor.
void* memcpy(void* destination, const void* source, size_t size) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(size) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* first, const void* second, size_t size) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // extern "C"

// ___chkstk_ms: called with the size of the frame about to be made in rax, before
// the function lowers rsp. Windows commits a thread's stack one guard page at
// a time, so every page between the stack pointer and the new frame's bottom is
// touched in turn, top down. Every register is left as it was.
asm(R"(
    .text
    .globl ___chkstk_ms
___chkstk_ms:
    pushq %rcx
    pushq %rax
    leaq 24(%rsp), %rcx
1:  cmpq $0x1000, %rax
    jb 2f
    subq $0x1000, %rcx
    orq $0, (%rcx)
    subq $0x1000, %rax
    jmp 1b
2:  subq %rax, %rcx
    orq $0, (%rcx)
    popq %rax
    popq %rcx
    ret
)");
