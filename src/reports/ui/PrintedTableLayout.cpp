#include "reports/ui/PrintedTableLayout.h"

#include <algorithm>
#include <numeric>

namespace mervalo {

namespace {

QStringList Words(const QString &text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

double Sum(const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); }

}  // namespace

QStringList WrapWords(const QString &text, const QFontMetricsF &metrics, double width) {
    QStringList lines;
    QString line;
    for (const QString &word : Words(text)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
            line = candidate;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << line;
    return lines;
}

double NarrowestWrapWidth(const QString &text, const QFontMetricsF &metrics, int maxLines) {
    double widestWord = 0;
    for (const QString &word : Words(text)) widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    double lo = widestWord, hi = std::max(widestWord, metrics.horizontalAdvance(text.simplified()));
    if (WrapWords(text, metrics, lo).size() <= maxLines) return lo;
    // The line count only falls as the width grows.
    while (hi - lo > 0.5) {
        const double mid = (lo + hi) / 2;
        if (WrapWords(text, metrics, mid).size() <= maxLines) hi = mid;
        else lo = mid;
    }
    return hi;
}

TPrintedTableLayout PlanPrintedTable(const QStringList &titles, const std::vector<double> &contentWidths,
                                     const QFontMetricsF &titleMetrics, double padding, double portraitWidth,
                                     double landscapeWidth) {
    TPrintedTableLayout plan;
    const std::size_t n = static_cast<std::size_t>(titles.size());
    const auto content = [&](std::size_t i) { return i < contentWidths.size() ? contentWidths[i] : 0.0; };

    // Whole titles, wrapped.
    std::vector<double> narrowest(n);
    plan.Widths.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        narrowest[i] = NarrowestWrapWidth(titles[static_cast<qsizetype>(i)], titleMetrics);
        plan.Widths[i] = std::max(content(i), narrowest[i]) + padding;
    }
    const auto fitIn = [&](double total) -> bool {
        if (total <= portraitWidth) {
            plan.Orientation = QPageLayout::Portrait;
            return true;
        }
        if (total <= landscapeWidth) {
            plan.Orientation = QPageLayout::Landscape;
            return true;
        }
        plan.Orientation = QPageLayout::Landscape;
        return false;
    };
    if (fitIn(Sum(plan.Widths))) {
        for (std::size_t i = 0; i < n; ++i)
            plan.Header.push_back(WrapWords(titles[static_cast<qsizetype>(i)], titleMetrics, plan.Widths[i] - padding));
    } else {
        // Numbers over the value columns, the titles in a legend.
        plan.Numbered = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == 0) {
                // The time column keeps its wrapped title and width.
                plan.Header.push_back(WrapWords(titles[0], titleMetrics, narrowest[0]));
                continue;
            }
            const QString number = QString::number(i);
            plan.Header.push_back({number});
            plan.Legend << number + QStringLiteral(": ") + titles[static_cast<qsizetype>(i)];
            plan.Widths[i] = std::max(content(i), titleMetrics.horizontalAdvance(number)) + padding;
        }
        if (!fitIn(Sum(plan.Widths))) {
            // Still too wide: every column gives up the same share; cells are elided.
            const double scale = landscapeWidth / Sum(plan.Widths);
            for (double &w : plan.Widths) w *= scale;
        }
    }
    for (const QStringList &lines : plan.Header) plan.HeaderLines = std::max(plan.HeaderLines, int(lines.size()));
    return plan;
}

}  // namespace mervalo
