/*
 * Keeps a small cache of fixed-size pages of table rows read from the report thread, ordered by
 * last use. Row maps a record to the start of its page, moves a cached page to the front or reads
 * a missing one and evicts beyond keptPages_, then indexes into it. Reset empties the cache and
 * copies the layout again.
 */
#include "reports/ReportTablePager.h"

#include <algorithm>

namespace mervalo {

// Both limits are clamped to at least 1, so Row never divides by zero and the page just read stays
// in the cache.
TReportTablePager::TReportTablePager(const TReportThr &thread, int pageRows, int keptPages)
    : thread_(thread),
      pageRows_(std::max(pageRows, 1)),
      keptPages_(static_cast<std::size_t>(std::max(keptPages, 1))) {
    Reset();
}

void TReportTablePager::Reset() {
    pages_.clear();
    pagesRead_ = 0;
    layout_ = thread_.TableLayout();
}

const TReportRow *TReportTablePager::Row(std::int64_t record) {
    if (record < 0 || record >= layout_.RowCount) return nullptr;
    // Rounds down to the page start: with 256 rows per page, record 600 is in the page starting at
    // 512, at offset 88.
    const std::int64_t first = record / pageRows_ * pageRows_;
    auto it = std::find_if(pages_.begin(), pages_.end(), [first](const TPage &p) { return p.First == first; });
    if (it == pages_.end()) {
        TPage page{first, thread_.ReadTableRows(first, pageRows_)};
        ++pagesRead_;
        pages_.push_front(std::move(page));
        while (pages_.size() > keptPages_) pages_.pop_back();
        it = pages_.begin();
    } else if (it != pages_.begin()) {
        pages_.splice(pages_.begin(), pages_, it);
        it = pages_.begin();
    }
    const std::size_t at = static_cast<std::size_t>(record - first);
    // ReadTableRows clips to the reader's current record count, which may differ from
    // layout_.RowCount, so a page can hold fewer rows than asked; such a record gives null.
    return at < it->Rows.size() ? &it->Rows[at] : nullptr;
}

std::size_t TReportTablePager::KeptRows() const {
    std::size_t n = 0;
    for (const TPage &p : pages_) n += p.Rows.size();
    return n;
}

}  // namespace mervalo
