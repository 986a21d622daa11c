#pragma once
// Advice to the system about memory the program is about to fill.

#include <cstddef>

namespace tavik {

// Asks for huge pages in the whole 2 MiB pages inside the block, so that writing a large buffer for the
// first time faults once per 2 MiB instead of once per 4 KiB page. Advice only: nothing where the system has
// no such pages.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;

}  // namespace tavik
