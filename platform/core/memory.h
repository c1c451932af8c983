#pragma once
// What the allocator keeps of memory a process has freed.
//
// glibc gives each thread that allocates at the same time as another an
// arena of its own, and a thread's arena serves later threads only: what a
// short-lived thread freed (a model document read side by side with others)
// stays resident, unused by the rest of the run, until it is given back.

namespace platform {

// Gives the system back the pages that freed memory leaves in every arena,
// unless the process keeps what it frees (keep_freed_memory). Costs a walk
// over the free blocks (some milliseconds after a genome-scale read) and
// locks each arena in turn while it walks it. Safe from any thread.
void return_freed_memory() noexcept;

// For a process that runs task after task of much the same size (a pool
// worker): what a task frees stays with the process for the next one,
// rather than going back to the system to be faulted in page by page again.
// Blocks up to the largest the allocator takes from its heap come from the
// heap, the heap is not trimmed, and return_freed_memory does nothing.
void keep_freed_memory() noexcept;
bool keeps_freed_memory() noexcept;

}  // namespace platform
