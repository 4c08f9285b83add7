// Paints every gauge kind offscreen and keeps the page as a PNG artefact; the checks catch
// kinds that paint nothing and settings that do not show.

#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ShapeWidget.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <set>

using namespace mervalo;

namespace {

// Builds the props every paint test starts from. It takes the kind's defaults with a name, unit
// and format to draw and applies the 0 to 100 range. It sets the value to 30, resets min/max, then
// records readings of 85 and of the given value, so the given value ends as the current one.
TGaugeProps Bound(TObjType kind, double value) {
    TGaugeProps p = TGaugeProps::Defaults(kind);
    p.SignalName = QStringLiteral("Boiler 1");
    p.Unit = QStringLiteral("°C");
    p.ValueFormat = QStringLiteral("##0.0");
    ApplyRangeToProps(p, 0, 100, 10);
    p.Value = 30;
    ResetMinMax(p);
    RecordValue(p, 85);
    RecordValue(p, value);
    return p;
}

// Paints a fresh widget of the props' kind without showing it; grab renders it offscreen, so each
// image depends only on the props passed.
QImage Render(const TGaugeProps &p) {
    TGaugeWidget w(p.Kind);
    w.SetProps(p);
    return w.grab().toImage();
}

// Reports an image of a single colour: every pixel is compared with the top-left one, so a kind
// that draws nothing on its background returns true.
bool Plain(const QImage &img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

// The directory comes from the build-time MERVALO_TEST_OUTPUT_DIR macro and is created, parents
// included, before the PNG is written into it.
QString OutputDir() {
    const QString dir = QStringLiteral(MERVALO_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

// Lays out every gauge kind, tank style, arrow shape and shape type, plus a label, on one page and
// saves the page as gauges.png. Each gauge kind is also checked separately for a blank image.
TEST(GaugePaint, PageWithEveryKindIsSavedAndEachKindDraws) {
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: #e8e8e8"));
    auto *grid = new QGridLayout(&page);
    int cell = 0;
    // Wraps a widget and its caption in a cell box and fills a six-column grid row by row: cell 7
    // lands in row 1, column 1. The layout reparents each box to page, which then deletes them
    // with itself.
    auto place = [&](QWidget *w, const QString &caption) {
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->addWidget(w, 0, Qt::AlignCenter);
        v->addWidget(new QLabel(caption), 0, Qt::AlignCenter);
        grid->addWidget(box, cell / 6, cell % 6);
        ++cell;
    };
    for (int k = otHBar; k <= otValue; ++k) {
        auto *g = CreateGaugeWidget(TObjType(k));
        g->SetProps(Bound(TObjType(k), 62.5));
        // Freezing the widget at the size it has after SetProps keeps the grid from stretching or
        // squeezing it.
        g->setFixedSize(g->size());
        place(g, ObjTypeName(TObjType(k)));
        // The blank check paints a separate standalone widget, so its result does not depend on
        // the page layout.
        const QImage img = Render(Bound(TObjType(k), 62.5));
        EXPECT_FALSE(Plain(img)) << ObjTypeName(TObjType(k)).toStdString();
    }
    for (int s = 0; s < kTankStyleCount; ++s) {
        auto *g = CreateGaugeWidget(otTank);
        TGaugeProps p = Bound(otTank, 40);
        p.TankStyle = TTankStyle(s);
        p.CraterWidth = 20;
        g->SetProps(p);
        g->setFixedSize(g->size());
        place(g, QStringLiteral("tank style %1").arg(s));
    }
    for (int a = 0; a < kArrowShapeCount; ++a) {
        // Arrow shapes cycle through the three circle meters: a = 0 uses 270, 1 uses 180, 2 uses
        // 120 and 3 uses 270 again. The scale line is on for even shapes.
        auto *g = CreateGaugeWidget(a % 3 == 0 ? ot270Meter : a % 3 == 1 ? ot180Meter : ot120Meter);
        TGaugeProps p = Bound(g->Kind(), 70);
        p.ArrowShape = a;
        p.ScaleLine = a % 2 == 0;
        g->SetProps(p);
        g->setFixedSize(g->size());
        place(g, QStringLiteral("arrow shape %1").arg(a + 1));
    }
    for (int s = 0; s < kShapeTypeCount; ++s) {
        auto *w = new TShapeWidget;
        TShapeProps p;
        p.Shape = TShapeType(s);
        p.Color = 0x00C0FF;
        // Odd shapes get a second colour and even ones clNone.
        p.Color2 = s % 2 ? 0xFF8000 : clNone;
        // The pen style cycles with s, except that psClear is replaced by psSolid, so every shape
        // on the page keeps a visible frame.
        p.PenStyle = TPenStyle(s % kPenStyleCount == psClear ? psSolid : s % kPenStyleCount);
        p.LineWidth = 1 + s % 3;
        p.Angle = s * 15;
        p.Width = 90;
        p.Height = 60;
        w->SetProps(p);
        w->setFixedSize(w->size());
        place(w, ShapeTypeName(TShapeType(s)));
    }
    auto *label = new TVisLabel;
    place(label, QStringLiteral("label"));

    // Sizing the page to its hint before grabbing gives the whole grid room; grab paints it
    // offscreen without a show.
    page.resize(page.sizeHint());
    page.adjustSize();
    const QImage shot = page.grab().toImage();
    EXPECT_TRUE(shot.save(OutputDir() + QStringLiteral("/gauges.png")));
}

// A reading of 15 and one of 90 must give different images for each kind, so a kind that ignores
// Value fails.
TEST(GaugePaint, TheValueShowsInEveryKind) {
    for (int k = otHBar; k <= otValue; ++k)
        EXPECT_NE(Render(Bound(TObjType(k), 15)), Render(Bound(TObjType(k), 90))) << ObjTypeName(TObjType(k)).toStdString();
}

// Turning the first name off must change every kind's image. Recoloured first and third sectors
// must show too, except on Value and Tank, which are not checked for sectors.
TEST(GaugePaint, OptionBitsAndSectorsShow) {
    for (int k = otHBar; k <= otValue; ++k) {
        SCOPED_TRACE(ObjTypeName(TObjType(k)).toStdString());
        TGaugeProps p = Bound(TObjType(k), 50);
        const QImage all = Render(p);
        TGaugeProps noName = p;
        noName.Set(goShowName1, false);
        EXPECT_NE(Render(noName), all);
        if (k != otValue && k != otTank) {
            TGaugeProps sectors = p;
            sectors.Sectors[0].Color = clBlack;
            sectors.Sectors[2].Color = clBlack;
            EXPECT_NE(Render(sectors), all);
        }
    }
    // Hiding the value is checked only on these five kinds, and hiding the unit only on the
    // horizontal and 180 degree meters.
    for (TObjType k : {otHBar, otVBar, otThermometer, otTank, otVMeter}) {
        TGaugeProps p = Bound(k, 50);
        TGaugeProps noValue = p;
        noValue.Set(goShowValue, false);
        EXPECT_NE(Render(noValue), Render(p)) << ObjTypeName(k).toStdString();
    }
    for (TObjType k : {otHMeter, ot180Meter}) {
        TGaugeProps p = Bound(k, 50);
        TGaugeProps noUnit = p;
        noUnit.Set(goShowUnit, false);
        EXPECT_NE(Render(noUnit), Render(p)) << ObjTypeName(k).toStdString();
    }
}

// Distinct looks are counted by putting each image's raw bytes into a set: a set as large as the
// count of styles or shapes means no two rendered alike.
TEST(GaugePaint, TankStylesAndArrowShapesLookDifferent) {
    std::set<QByteArray> tanks;
    for (int s = 0; s < kTankStyleCount; ++s) {
        TGaugeProps p = Bound(otTank, 40);
        p.TankStyle = TTankStyle(s);
        const QImage img = Render(p);
        tanks.insert(QByteArray(reinterpret_cast<const char *>(img.constBits()), img.sizeInBytes()));
    }
    EXPECT_EQ(tanks.size(), std::size_t(kTankStyleCount));
    std::set<QByteArray> arrows;
    for (int a = 0; a < kArrowShapeCount; ++a) {
        TGaugeProps p = Bound(ot270Meter, 70);
        p.ArrowShape = a;
        const QImage img = Render(p);
        arrows.insert(QByteArray(reinterpret_cast<const char *>(img.constBits()), img.sizeInBytes()));
    }
    EXPECT_EQ(arrows.size(), std::size_t(kArrowShapeCount));
}

// Checks that each shape type renders differently from the others, and that clearing or dotting
// the frame, turning, changing the rounding and dropping the fill each change the 80 by 50 base
// image.
TEST(ShapePaint, EveryShapeAndTheFrameAndFillSettingsShow) {
    auto render = [](const TShapeProps &p) {
        TShapeWidget w;
        w.SetProps(p);
        return w.grab().toImage();
    };
    TShapeProps base;
    base.Color = 0x00C0FF;
    base.Width = 80;
    base.Height = 50;
    std::set<QByteArray> looks;
    for (int s = 0; s < kShapeTypeCount; ++s) {
        TShapeProps p = base;
        p.Shape = TShapeType(s);
        const QImage img = render(p);
        looks.insert(QByteArray(reinterpret_cast<const char *>(img.constBits()), img.sizeInBytes()));
    }
    EXPECT_EQ(looks.size(), std::size_t(kShapeTypeCount));
    const QImage plain = render(base);
    TShapeProps clear = base;
    clear.PenStyle = psClear;
    EXPECT_NE(render(clear), plain);
    TShapeProps dotted = base;
    dotted.PenStyle = psDot;
    EXPECT_NE(render(dotted), plain);
    TShapeProps turned = base;
    turned.Angle = 30;
    EXPECT_NE(render(turned), plain);
    TShapeProps rounded = base;
    rounded.Shape = stRoundRect;
    const QImage r30 = render(rounded);
    // The round rectangle's image with its loaded Rounding is compared against one with Rounding
    // 5.
    rounded.Rounding = 5;
    EXPECT_NE(render(rounded), r30);
    TShapeProps unfilled = base;
    unfilled.Color = clNone;
    const QImage empty = render(unfilled);
    // The pixel checked below, (40, 25), is the centre of the 80 by 50 control.
    EXPECT_NE(empty, plain);
    // Without fill the inside stays untouched.
    EXPECT_NE(empty.pixel(40, 25), plain.pixel(40, 25));
}

TEST(GaugePaint, OddSettingsStillPaint) {
    // Tiny controls, empty or reversed scales, invalid readings and out-of-range numbers from a
    // hand-edited file must neither crash nor hang the page.
    for (int k = otHBar; k <= otValue; ++k) {
        SCOPED_TRACE(ObjTypeName(TObjType(k)).toStdString());
        // Each size is applied through Width and Height, and the grabbed image must match it
        // exactly, down to 1 by 1.
        for (const QSize size : {QSize(1, 1), QSize(3, 200), QSize(300, 4)}) {
            TGaugeProps p = Bound(TObjType(k), 50);
            p.Width = size.width();
            p.Height = size.height();
            EXPECT_EQ(Render(p).size(), size);
        }
        // Combines a NaN reading, an empty scale (from equals to), a huge step count, negative
        // substeps and out-of-range enum and number fields; the only check is that painting yields
        // an image.
        TGaugeProps p = Bound(TObjType(k), std::numeric_limits<double>::quiet_NaN());
        p.ScaleFrom = p.ScaleTo = 5;
        p.Steps = 100000;
        p.Substeps = -3;
        p.ArrowShape = 99;
        p.CraterWidth = -10;
        p.MinWidth = p.MinHeight = 5000;
        p.TankStyle = TTankStyle(42);
        p.ValueBevel.Width = 1000;
        EXPECT_FALSE(Render(p).isNull());
        // Then the scale is reversed, from 100 down to 0, and must still paint.
        p.ScaleFrom = 100;
        p.ScaleTo = 0;
        EXPECT_FALSE(Render(p).isNull());
    }
    // The shape widget gets the same treatment with a negative line width and rounding, an unknown
    // shape value, a huge angle and a 1 by 1 size.
    TShapeProps s;
    s.LineWidth = -4;
    s.Rounding = -1;
    s.Shape = TShapeType(77);
    s.Angle = 1e9;
    s.Width = s.Height = 1;
    TShapeWidget w;
    w.SetProps(s);
    EXPECT_FALSE(w.grab().toImage().isNull());
}
