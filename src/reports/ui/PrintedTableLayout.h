#pragma once
// How the report table fits on paper: each column as wide as its widest cell, its title
// wrapped onto at most three lines; the page turned to landscape when the columns do not fit
// portrait; and when they fit neither way, the columns numbered with a legend of the titles on
// the first page. When even the numbered columns do not fit, the time column keeps its width,
// the value columns share the rest (each at most as wide as its widest cell, the narrow ones
// whole) and a cell wider than its column wraps onto more lines; only a word wider than its
// column is elided. A printed cell never runs into its neighbour.
//
// GUI thread (font metrics of the printer).

#include <QFontMetricsF>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <vector>

namespace mervalo {

inline constexpr int kMaxTitleLines = 3;
// Titles may wrap onto this many lines when that spares numbering the columns.
inline constexpr int kMaxLongTitleLines = 6;

struct TPrintedTableLayout {
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    std::vector<double> Widths;          // per column, date column first, in device pixels
    std::vector<QStringList> Header;     // per column: the title's lines, or its number
    int HeaderLines = 1;                 // lines of the tallest title
    bool Numbered = false;               // titles replaced by numbers...
    QStringList Legend;                  // ...and listed here as "n: title"
    bool WrapCells = false;              // cells wider than their column wrap onto more lines
};

// Greedy word wrap of text into lines no wider than width (a word wider than width gets a line
// of its own).
QStringList WrapWords(const QString &text, const QFontMetricsF &metrics, double width);

// The narrowest width that wraps text onto at most maxLines lines (never less than its widest
// word).
double NarrowestWrapWidth(const QString &text, const QFontMetricsF &metrics, int maxLines = kMaxTitleLines);

// titles: per column, date column first; contentWidths: the widest cell text of each column;
// wordWidths: the widest word of any cell of each column (what a wrapped cell needs at least);
// padding: room added to each column (both sides together); portraitWidth and landscapeWidth:
// the printable page widths.
TPrintedTableLayout PlanPrintedTable(const QStringList &titles, const std::vector<double> &contentWidths,
                                     const std::vector<double> &wordWidths,
                                     const QFontMetricsF &titleMetrics, double padding, double portraitWidth,
                                     double landscapeWidth);

}  // namespace mervalo
