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
                                     const std::vector<double> &wordWidths, const QFontMetricsF &titleMetrics,
                                     double padding, double portraitWidth, double landscapeWidth) {
    TPrintedTableLayout plan;
    const std::size_t n = static_cast<std::size_t>(titles.size());
    const auto content = [&](std::size_t i) { return i < contentWidths.size() ? contentWidths[i] : 0.0; };
    const auto word = [&](std::size_t i) { return i < wordWidths.size() ? std::min(wordWidths[i], content(i)) : content(i); };
    const auto title = [&](std::size_t i) { return titles[static_cast<qsizetype>(i)]; };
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
    const auto wrapTitles = [&] {
        for (std::size_t i = 0; i < n; ++i) plan.Header.push_back(WrapWords(title(i), titleMetrics, plan.Widths[i] - padding));
    };
    const auto finish = [&]() -> TPrintedTableLayout {
        for (const QStringList &lines : plan.Header) plan.HeaderLines = std::max(plan.HeaderLines, int(lines.size()));
        return plan;
    };

    // Whole titles, wrapped onto up to three lines.
    std::vector<double> narrowest(n);
    plan.Widths.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        narrowest[i] = NarrowestWrapWidth(title(i), titleMetrics);
        plan.Widths[i] = std::max(content(i), narrowest[i]) + padding;
    }
    if (fitIn(Sum(plan.Widths))) {
        wrapTitles();
        return finish();
    }

    // The cells first: titles wrap onto more lines where that keeps them whole.
    std::vector<double> longTitles(n);
    bool titlesFit = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = std::max(content(i), NarrowestWrapWidth(title(i), titleMetrics, kMaxLongTitleLines)) + padding;
        titlesFit = titlesFit && WrapWords(title(i), titleMetrics, w - padding).size() <= kMaxLongTitleLines;
        longTitles[i] = w;
    }
    if (titlesFit && fitIn(Sum(longTitles))) {
        plan.Widths = longTitles;
        wrapTitles();
        return finish();
    }

    // Numbers over the value columns, the titles in a legend.
    plan.Numbered = true;
    std::vector<double> least(n, 0.0);  // a value column's width with its cells wrapped
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
            // The time column keeps its wrapped title and width.
            plan.Header.push_back(WrapWords(title(0), titleMetrics, narrowest[0]));
            continue;
        }
        const QString number = QString::number(i);
        plan.Header.push_back({number});
        plan.Legend << number + QStringLiteral(": ") + title(i);
        const double numberWidth = titleMetrics.horizontalAdvance(number);
        plan.Widths[i] = std::max(content(i), numberWidth) + padding;
        least[i] = std::max(word(i), numberWidth) + padding;
    }
    if (fitIn(Sum(plan.Widths))) return finish();

    // Still too wide: the time column stays whole; the value columns share what is left, each
    // given what it needs up to a common cap (the narrow ones whole), and their longer cells
    // wrap.
    plan.WrapCells = true;
    const double rest = landscapeWidth - (n > 0 ? plan.Widths[0] : 0.0);
    const auto capped = [&](double cap) {
        double total = 0;
        for (std::size_t i = 1; i < n; ++i) total += std::clamp(cap, least[i], std::max(least[i], plan.Widths[i]));
        return total;
    };
    if (capped(0) <= rest) {
        double lo = 0, hi = *std::max_element(plan.Widths.begin(), plan.Widths.end());
        while (hi - lo > 0.25) {
            const double mid = (lo + hi) / 2;
            if (capped(mid) <= rest) lo = mid;
            else hi = mid;
        }
        for (std::size_t i = 1; i < n; ++i) plan.Widths[i] = std::clamp(lo, least[i], std::max(least[i], plan.Widths[i]));
    } else {
        // Not even the widest words fit: the value columns give up the same share, and words
        // that still do not fit are elided.
        double values = 0;
        for (std::size_t i = 1; i < n; ++i) values += least[i];
        const double scale = std::max(0.0, rest) / values;
        for (std::size_t i = 1; i < n; ++i) plan.Widths[i] = least[i] * scale;
    }
    return finish();
}

}  // namespace mervalo
