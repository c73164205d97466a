// Hexadecimal colour text and slider conversions.

#include "app/ControlBindings.h"
#include "app/ControlValues.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace lumivex;

// Tests the pure conversion functions between colour text, packed colour values, slider positions
// and stored values. No widgets are needed.
class ControlValuesTest : public QObject {
    Q_OBJECT
private slots:
    void parseHexColor_data();
    void parseHexColor();
    void formatHexColor_data();
    void formatHexColor();
    void formatHexDigitsHasNoPadding_data();
    void formatHexDigitsHasNoPadding();
    void everySliderPositionRoundTrips_data();
    void everySliderPositionRoundTrips();
    void storedValuesAreFloat32();
    void positionsFromValues_data();
    void positionsFromValues();
};

// In the colour word each of 0-9 and A-F is a digit. Any other character, a blank, '#', a
// lower-case letter or an umlaut, counts as digit 0. The result is the plain hexadecimal number,
// so red sits in the low byte. Example: "1 2" gives the digits 1, 0, 2, which is 0x102.
void ControlValuesTest::parseHexColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("FF is pure red") << "FF" << 0x0000FFu;
    QTest::newRow("FF0000 is pure blue") << "FF0000" << 0xFF0000u;
    QTest::newRow("0000FF is pure red") << "0000FF" << 0x0000FFu;
    QTest::newRow("default text colour") << "202090" << 0x202090u;
    QTest::newRow("blank counts as zero digit") << "1 2" << 0x102u;
    QTest::newRow("number sign counts as zero digit") << "#FF" << 0xFFu;
    QTest::newRow("letter beyond F") << "G1" << 0x01u;
    QTest::newRow("lower case is no digit") << "ff" << 0x00u;
    QTest::newRow("empty") << "" << 0x0u;
    // Seven digits are not cut to six; the seventh goes into the top byte.
    QTest::newRow("seven digits set the top byte") << "1000000" << 0x1000000u;
    // Of the nine digits only the last eight are kept: "123456789" becomes 0x23456789.
    QTest::newRow("only the last eight count") << "123456789" << 0x23456789u;
    QTest::newRow("eight F") << "FFFFFFFF" << 0xFFFFFFFFu;
    QTest::newRow("umlaut counts as zero digit") << QString::fromUtf8("1Ä") << 0x10u;
    // After toStdU32String, a character outside the BMP is one code point, so it counts as one
    // zero digit, not two.
    QTest::newRow("character beyond the BMP is one zero digit") << QString::fromUtf8("1\U0001F600") << 0x10u;

    // Web notation: "#" and six or three digits of either case, red first.
    QTest::newRow("#FF0000 is pure red") << "#FF0000" << 0x0000FFu;
    // The three-digit form doubles each digit: "#f80" is red FF, green 88, blue 00. Packed with
    // red in the low byte, that is 0x0088FF.
    QTest::newRow("#f80 is orange, each digit twice") << "#f80" << 0x0088FFu;
    QTest::newRow("#ff8000 as the colour chooser writes it") << "#ff8000" << 0x0080FFu;
    QTest::newRow("#0000FF is pure blue") << "#0000FF" << 0xFF0000u;
    // Web order is red, green, blue, the reverse of the packed value: "#123456" gives 0x563412.
    QTest::newRow("#123456 keeps every channel apart") << "#123456" << 0x563412u;
    QTest::newRow("#aBc mixes cases") << "#aBc" << 0xCCBBAAu;
    QTest::newRow("#000 is black") << "#000" << 0x0u;
    QTest::newRow("#FFFFFF is white") << "#FFFFFF" << 0xFFFFFFu;
    // Anything else with "#" is the colour word as before: "#" and lower case count as 0.
    QTest::newRow("#FF0000 with a trailing blank") << "#FF0000 " << 0xFF00000u;
    QTest::newRow("#FF00 has four digits") << "#FF00" << 0xFF00u;
    QTest::newRow("#FFFFFFF has seven digits") << "#FFFFFFF" << 0xFFFFFFFu;
    // Falls back to the colour word: '#' and 'G' are zero digits, so the value is 0.
    QTest::newRow("#GG0000 is no web colour") << "#GG0000" << 0x0u;
    // Valid web notation in lower case: red FF, green FF, blue 00 is yellow, packed as 0x00FFFF.
    QTest::newRow("#ff0 in lower case is yellow") << "#ff0" << 0x00FFFFu;
    QTest::newRow("a lone number sign") << "#" << 0x0u;
    // A second '#' rules out web notation: "##F800" is read as the digits 0, 0, F, 8, 0, 0, which
    // is 0xF800.
    QTest::newRow("## and five digits") << "##F800" << 0xF800u;
    QTest::newRow("number sign at the end") << "FF0000#" << 0xFF00000u;
}

void ControlValuesTest::parseHexColor()
{
    QFETCH(QString, text);
    QFETCH(quint32, expected);
    // The text is handed over as UTF-32, one element per code point, which is how the rows above
    // count characters.
    QCOMPARE(lumivex::parseHexColor(text.toStdU32String()), expected);
}

// Formatting always gives six upper-case digits. A value with more digits keeps its first six, not
// its last: 0x1234567 becomes "123456".
void ControlValuesTest::formatHexColor_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0u << "000000";
    QTest::newRow("red") << 0xFFu << "0000FF";
    QTest::newRow("grey") << 0xF0F0F0u << "F0F0F0";
    QTest::newRow("seven digits are cut to the first six") << 0x1234567u << "123456";
    QTest::newRow("eight digits") << 0xFFFFFFFFu << "FFFFFF";
    QTest::newRow("upper case") << 0xABCDEFu << "ABCDEF";
}

void ControlValuesTest::formatHexColor()
{
    QFETCH(quint32, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(lumivex::formatHexColor(value)), expected);
}

// Unlike formatHexColor, formatHexDigits writes no leading zeros and keeps up to all eight digits.
void ControlValuesTest::formatHexDigitsHasNoPadding_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0u << "0";
    QTest::newRow("red") << 0xFFu << "FF";
    QTest::newRow("grey") << 0x707070u << "707070";
    QTest::newRow("all eight digits") << 0x12345678u << "12345678";
}

void ControlValuesTest::formatHexDigitsHasNoPadding()
{
    QFETCH(quint32, value);
    QFETCH(QString, expected);
    const std::string digits = formatHexDigits(value);
    QCOMPARE(QString::fromStdString(digits), expected);
    // The unpadded digits always read back as the value they came from.
    QCOMPARE(lumivex::parseHexColor(QString::fromStdString(digits).toStdU32String()), value);
}

void ControlValuesTest::everySliderPositionRoundTrips_data()
{
    // Every slider of the binding table, over the range its layout row gives it.
    QTest::addColumn<int>("slider");
    // The rows come from the binding table, so a slider added there is tested without a new row.
    for (const ControlBinding& binding : kControlBindings)
        if (binding.kind == BindingKind::Slider)
            QTest::addRow("%d", int(binding.control)) << int(binding.control);
}

void ControlValuesTest::everySliderPositionRoundTrips()
{
    QFETCH(int, slider);
    const ControlBinding& binding = *controlBinding(slider);
    const ControlEntry& entry = *controlEntry(slider);
    QVERIFY(entry.maximum > entry.minimum);
    // Every integer position from minimum to maximum, both included, must come back unchanged
    // after it is turned into a value and back. Two positions that gave the same value, or a
    // rounding that lands one step off, would fail here.
    for (int position = entry.minimum; position <= entry.maximum; ++position) {
        const int back = binding.toPosition(binding.fromPosition(position));
        QVERIFY2(back == position, qPrintable(QStringLiteral("position %1 came back as %2").arg(position).arg(back)));
    }
}

void ControlValuesTest::storedValuesAreFloat32()
{
    // The elevation is the position divided by 200, stored as float: 160 gives 0.8.
    QCOMPARE(textElevationFromPosition(160), 0.8f);
    QCOMPARE(textElevationFromPosition(1), static_cast<float>(1 / 200.0));
    // Brightness is the position divided by 100: 60 gives 0.6.
    QCOMPARE(brightnessFromPosition(60), 0.6f);
    QCOMPARE(brightnessFromPosition(33), static_cast<float>(33 / 100.0));
    // The fade step is 10 to the power (position / 100 − 3): position 0 gives 10^-3 = 0.001.
    QCOMPARE(fadeStepFromPosition(0), 0.001f);
    // Exponent rounded to float first, then the power rounded again.
    const float exponent = static_cast<float>(85 / 100.0 - 3.0);
    // For 85 the exponent −2.15 is first rounded to float, then 10^exponent is computed in double
    // and rounded to float again. The result is about 0.0070795.
    QCOMPARE(fadeStepFromPosition(85), static_cast<float>(std::pow(10.0, static_cast<double>(exponent))));
    QVERIFY(std::abs(fadeStepFromPosition(85) - 0.0070795f) < 1e-7f);
    // Position 150 gives 10^-1.5, about 0.0316228.
    QVERIFY(std::abs(fadeStepFromPosition(150) - 0.0316228f) < 1e-6f);
}

void ControlValuesTest::positionsFromValues_data()
{
    // A value that cannot become a position, NaN, infinity, beyond int32 or no valid logarithm,
    // gives the lowest int32 instead of a clamped position.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int kMin = std::numeric_limits<std::int32_t>::min();
    QTest::addColumn<int>("slider");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("default elevation") << 36 << 0.8f << 160;
    // Nothing is clamped to the slider's range: 3.0 × 200 gives position 600, above the
    // elevation's maximum of 400.
    QTest::newRow("elevation beyond the range") << 36 << 3.0f << 600;
    QTest::newRow("elevation NaN") << 36 << nan << kMin;
    QTest::newRow("elevation out of int32") << 36 << 1e30f << kMin;
    QTest::newRow("default brightness up") << 47 << 0.6f << 60;
    QTest::newRow("default brightness down") << 48 << 0.8f << 80;
    QTest::newRow("brightness infinite") << 47 << inf << kMin;
    // Rounded to the nearest step: log10(0.007) + 3 ≈ 0.845, times 100 is 84.5, which becomes
    // position 85.
    QTest::newRow("default fade step between steps") << 56 << 0.007f << 85;
    // Zero and negative steps have no logarithm and so no position.
    QTest::newRow("fade step zero") << 56 << 0.0f << kMin;
    QTest::newRow("fade step negative") << 56 << -0.5f << kMin;
    QTest::newRow("fade step infinite") << 56 << inf << kMin;
}

void ControlValuesTest::positionsFromValues()
{
    QFETCH(int, slider);
    QFETCH(float, value);
    QFETCH(int, expected);
    int position = 0;
    // 36 is the text elevation and 56 the fade step. Both 47 and 48 are brightness sliders and
    // share one conversion.
    if (slider == 36)
        position = positionFromTextElevation(value);
    else if (slider == 56)
        position = positionFromFadeStep(value);
    else
        position = positionFromBrightness(value);
    QCOMPARE(position, expected);
}

// Only pure functions are tested, so QTEST_APPLESS_MAIN runs them without a QApplication.
QTEST_APPLESS_MAIN(ControlValuesTest)
#include "tst_control_values.moc"
