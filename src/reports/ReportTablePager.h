#pragma once
// What a table view of the report needs: rows fetched page by page from the report thread's
// table file and a few pages kept, so a long table (a month of a whole group) scrolls while
// only the rows around the view are in memory. Used on the GUI thread by the table model;
// Reset when the report thread announces a new table (0x10002 / 0x10003).

#include "reports/ReportThr.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mervalo {

class TReportTablePager {
public:
    explicit TReportTablePager(const TReportThr &thread, int pageRows = 256, int keptPages = 4);

    // Drops the kept pages and takes the table's layout again.
    void Reset();
    const TReportTableLayout &Layout() const { return layout_; }
    std::int64_t RowCount() const { return layout_.RowCount; }
    // Null for a row outside the table.
    const TReportRow *Row(std::int64_t record);
    // Rows held now, and pages read since the last Reset.
    std::size_t KeptRows() const;
    std::uint64_t PagesRead() const { return pagesRead_; }

private:
    struct TPage {
        std::int64_t First = 0;
        std::vector<TReportRow> Rows;
    };

    const TReportThr &thread_;
    const int pageRows_;
    const std::size_t keptPages_;
    TReportTableLayout layout_;
    std::list<TPage> pages_;  // most recently used first
    std::uint64_t pagesRead_ = 0;
};

}  // namespace mervalo
