#pragma once

namespace kro {

// Whether the mappings that large growing blocks get are asked for large pages, as
// mimalloc's own memory is (large_pages.h says why).
void MapGrowingBlocksWithLargePages(bool largePages);

}  // namespace kro
