#include "services/theme_recolor.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

// Hand-tuned replacements for the colours the dark sources use most; the
// HSV rules below only handle colours that miss these maps. Near-black
// backgrounds with a trace of hue (the diff rows, a file row under the
// pointer, the transcript's buttons and cards) count as saturated for those
// rules and would stay dark under their darkened text, so they are listed,
// with the light texts that go on them where the rules would leave those too
// pale to read.
const QHash<QString, QString>& light_map()
{
    static const QHash<QString, QString> map{
        // The code block's copy button.
        {"#24272d", "#eceef1"}, {"#343a43", "#d5d9df"}, {"#2f3540", "#e2e5ea"},
        // The truncated-diff note of a file-change card.
        {"#1c1912", "#fdf6e3"}, {"#f1c36d", "#8a5a00"},
        // The welcome card's set-up button.
        {"#302744", "#efeafb"}, {"#55437e", "#c9bbef"}, {"#3a2e52", "#e5ddf8"},
        {"#cdbbff", "#5b3fa8"}, {"#e1d7ff", "#4a2f96"},
        // Quick replies: a spent confirm button, a neutral one under the pointer.
        {"#34303c", "#efedf2"}, {"#403a49", "#dcd8e2"}, {"#33245a", "#ebe4fb"},
        // Diagrams: edge-label plates, the canvas's own boxes.
        {"#171a1f", "#f4f5f7"}, {"#1f2937", "#eef1f6"}, {"#4b5563", "#b6bcc6"}, {"#475569", "#b4bcc8"},

        {"#000000", "#ffffff"}, {"#0d1014", "#fafafa"}, {"#0f1012", "#f6f8fa"},
        {"#101010", "#fafafa"}, {"#101215", "#f6f8fa"}, {"#10291b", "#e6f4ea"},
        {"#131518", "#fafafa"}, {"#141414", "#ffffff"}, {"#171717", "#ffffff"},
        {"#17191c", "#eef1f4"}, {"#181819", "#ffffff"}, {"#191919", "#f5f5f5"},
        {"#1a1a1a", "#ffffff"}, {"#1a1c20", "#eef1f4"}, {"#1d1d1f", "#f2f2f2"},
        {"#202020", "#fafafa"}, {"#242424", "#f5f5f5"}, {"#24282f", "#efefef"},
        {"#262626", "#f2f2f2"}, {"#262b31", "#efefef"}, {"#2b2b2b", "#efefef"},
        {"#2c2c2c", "#efefef"}, {"#2c2c2e", "#eaeaea"}, {"#2d2d2d", "#ededed"},
        {"#303030", "#eaeaea"}, {"#321716", "#fbe9e8"}, {"#333333", "#efefef"},
        {"#343434", "#eaeaea"}, {"#3d3d3d", "#e6e6e6"}, {"#555555", "#a9a9a9"},
        {"#6127d6", "#5422b8"}, {"#6e6e6e", "#9e9e9e"}, {"#77e6a4", "#1a7f37"},
        {"#808080", "#8c8c8c"}, {"#868686", "#8c8c8c"}, {"#8f8f8f", "#8c8c8c"},
        {"#b0b0b0", "#707070"}, {"#e4e8ef", "#535353"}, {"#e7eaf0", "#616161"},
        {"#eef2f7", "#535353"}, {"#f2f2f2", "#616161"}, {"#f3f4f6", "#535353"},
        {"#ffffff", "#535353"},
    };
    return map;
}

const QHash<QString, QString>& midnight_map()
{
    static const QHash<QString, QString> map{
        {"#000000", "#050b14"}, {"#101010", "#070d17"}, {"#181819", "#09111d"},
        {"#1a1a1a", "#0a1220"}, {"#202020", "#0b1422"}, {"#242424", "#0d1726"},
        {"#262626", "#101b2b"}, {"#2b2b2b", "#152235"}, {"#2d2d2d", "#17263a"},
        {"#303030", "#1b2b40"}, {"#333333", "#243247"}, {"#343434", "#26354a"},
        {"#3d3d3d", "#304158"}, {"#555555", "#52647b"}, {"#6127d6", "#7c5cff"},
        {"#6e6e6e", "#718298"}, {"#808080", "#8495aa"}, {"#868686", "#8b9caf"},
        {"#8f8f8f", "#95a6b9"}, {"#b0b0b0", "#b9c6d5"}, {"#f2f2f2", "#e6edf7"},
        {"#ffffff", "#edf4ff"},
    };
    return map;
}

// The HSV rules work on Qt's floating-point conversion; everything after it
// is double arithmetic so that halves round the same way on every machine.
constexpr double kGreySaturation = 0.14;
constexpr double kLightBrightValue = 0.78;
constexpr double kLightCappedValue = 0.72;
constexpr double kMidnightDarkValue = 0.55;
constexpr double kMidnightValueCap = 0.68;
constexpr std::array<double, 3> kMidnightRampStart{5, 11, 20};
constexpr std::array<double, 3> kMidnightRampEnd{237, 244, 255};

// Round half to even, independent of the floating-point environment.
int round_half_even(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) {
        return static_cast<int>(floor) + 1;
    }
    if (fraction < 0.5) {
        return static_cast<int>(floor);
    }
    const int lower = static_cast<int>(floor);
    return (lower % 2 == 0) ? lower : lower + 1;
}

QString hex_key(const Rgb& rgb)
{
    return QStringLiteral("#%1%2%3")
        .arg(rgb.red, 2, 16, QLatin1Char('0'))
        .arg(rgb.green, 2, 16, QLatin1Char('0'))
        .arg(rgb.blue, 2, 16, QLatin1Char('0'));
}

Rgb transform_rgb(const Rgb& rgb, ThemeMode theme)
{
    if (theme != ThemeMode::LIGHT && theme != ThemeMode::MIDNIGHT) {
        return rgb;
    }
    const auto& map = theme == ThemeMode::LIGHT ? light_map() : midnight_map();
    if (const auto hit = map.constFind(hex_key(rgb)); hit != map.constEnd()) {
        const QColor mapped(*hit);
        return {mapped.red(), mapped.green(), mapped.blue()};
    }

    float hue_f = 0;
    float saturation_f = 0;
    float value_f = 0;
    QColor::fromRgb(rgb.red, rgb.green, rgb.blue).getHsvF(&hue_f, &saturation_f, &value_f);
    const double hue = hue_f;
    const double saturation = saturation_f;
    const double value = value_f;

    if (saturation <= kGreySaturation) {
        if (theme == ThemeMode::LIGHT) {
            const double t = std::clamp(0.96 - 0.86 * value, 0.1, 0.96);
            const int c = round_half_even(t * 255.0);
            return {c, c, std::min(255, c + 2)};
        }
        std::array<int, 3> channels{};
        for (size_t i = 0; i < channels.size(); ++i) {
            channels[i] = round_half_even(
                kMidnightRampStart[i] + (kMidnightRampEnd[i] - kMidnightRampStart[i]) * value);
        }
        return {channels[0], channels[1], channels[2]};
    }

    if (theme == ThemeMode::LIGHT && value > kLightBrightValue) {
        QColor color = QColor::fromRgb(rgb.red, rgb.green, rgb.blue);
        color.setHsvF(hue_f, saturation_f, static_cast<float>(kLightCappedValue));
        return {color.red(), color.green(), color.blue()};
    }
    if (theme == ThemeMode::MIDNIGHT && value < kMidnightDarkValue) {
        QColor color;
        color.setHsvF(static_cast<float>(hue), static_cast<float>(saturation * 0.9),
                      static_cast<float>(std::min(kMidnightValueCap, value * 1.18)));
        return {color.red(), color.green(), color.blue()};
    }
    return rgb;
}

// rgb(r, g, b) / rgba(r, g, b, a): channels of one to three digits, an
// optional alpha of digits and dots, blanks around every number.
const QRegularExpression& functional_pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(rgba?)\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([\d.]+)\s*)?\))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Exactly three or six hex digits; longer runs (#rgba, #rrggbbaa) and ids
// such as "a#fff" are not colours of a dark source.
const QRegularExpression& hex_pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![A-Za-z0-9_])#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{3})(?![0-9a-fA-F]))"));
    return pattern;
}

// Whole words only, and not parts of hyphenated names: "white-space" is a CSS
// property that the message views' HTML uses, and recolouring it would break
// the declaration.
const QRegularExpression& named_pattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w-])(?:white|black)(?![\w-]))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

Rgb clamped_channels(const QRegularExpressionMatch& match)
{
    return {std::min(255, match.captured(2).toInt()), std::min(255, match.captured(3).toInt()),
            std::min(255, match.captured(4).toInt())};
}

QString format_functional(const Rgb& rgb, const QString& alpha)
{
    if (alpha.isNull()) {
        return QStringLiteral("rgb(%1, %2, %3)").arg(rgb.red).arg(rgb.green).arg(rgb.blue);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red).arg(rgb.green).arg(rgb.blue).arg(alpha);
}

QString render_functional(const QRegularExpressionMatch& match, ThemeMode theme)
{
    return format_functional(transform_rgb(clamped_channels(match), theme), match.captured(5));
}

template <typename Render>
QString replace_all(const QString& text, const QRegularExpression& pattern, Render render)
{
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += render(match);
        last = match.capturedEnd();
    }
    if (last == 0) {
        return text;
    }
    result += QStringView(text).mid(last);
    return result;
}

// --- Light-on-accent protection ---------------------------------------------

const QString kColorValue = QStringLiteral(R"((#[0-9a-fA-F]{3,6}|rgba?\([^)]*\)|white|black))");

const QRegularExpression& block_pattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(([^{}]*)\{([^{}]*)\})"));
    return pattern;
}

const QRegularExpression& background_pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w-])background(?:-color)?\s*:\s*)") + kColorValue,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& foreground_pattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w-])color\s*:\s*)") + kColorValue,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The selection pair of a block: the highlight and the text drawn on it.
const QRegularExpression& selection_background_pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w-])selection-background-color\s*:\s*)") + kColorValue,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& selection_foreground_pattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w-])selection-color\s*:\s*)") + kColorValue,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A gradient background up to the end of its declaration.
const QRegularExpression& gradient_background_pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w-])background(?:-color)?\s*:\s*(q(?:linear|radial|conical)gradient\([^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& color_value_pattern()
{
    static const QRegularExpression pattern(kColorValue, QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

constexpr double kAccentMinAlpha = 0.72;
constexpr double kAccentMinSaturation = 0.28;
constexpr double kNearWhiteMaxSaturation = 0.2;
constexpr double kNearWhiteMinValue = 0.82;
constexpr double kDarkGradientMaxValue = 0.5;
constexpr double kLightBackgroundMinLuminance = 0.5;
const QStringList kAccentSelectorWords{"button", "snackbar", "badge", "chip", "pill", "tag"};

struct ParsedValue {
    QColor color;
    std::optional<double> alpha;
};

// A declaration value as the protection reads it: a functional form (channels
// clamped, optional alpha), else whatever Qt's parser makes of the text.
std::optional<ParsedValue> parse_value(const QString& value)
{
    const QString lower = value.toLower();
    if (lower.startsWith(u"rgb")) {
        const qsizetype open = lower.indexOf(u'(');
        const QStringList parts = lower.mid(open + 1, lower.size() - open - 2).split(u',');
        if (parts.size() < 3) {
            return std::nullopt;
        }
        std::array<int, 3> channels{};
        for (size_t i = 0; i < channels.size(); ++i) {
            bool ok = false;
            const int channel = parts[static_cast<qsizetype>(i)].trimmed().toInt(&ok);
            if (!ok || channel < 0) {
                return std::nullopt;
            }
            channels[i] = std::min(255, channel);
        }
        ParsedValue parsed{QColor(channels[0], channels[1], channels[2]), std::nullopt};
        if (parts.size() >= 4) {
            bool ok = false;
            const double alpha = parts[3].trimmed().toDouble(&ok);
            parsed.alpha = ok ? alpha : 0.0;
        }
        return parsed;
    }
    QColor color = QColor::fromString(lower);
    if (!color.isValid()) {
        return std::nullopt;
    }
    return ParsedValue{color, std::nullopt};
}

// Alpha as a fraction; values above 1 are out of 255.
double unit_alpha(double alpha)
{
    return alpha > 1.0 ? alpha / 255.0 : alpha;
}

double luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// A saturated background that stays one in light: the rules keep accents
// as they are, but a listed dark one may turn into a light tint, and white
// text would vanish on it.
bool is_saturated_background(const QString& value)
{
    const auto parsed = parse_value(value);
    if (!parsed) {
        return false;
    }
    if (parsed->alpha && unit_alpha(*parsed->alpha) < kAccentMinAlpha) {
        return false;
    }
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    parsed->color.getHslF(&hue, &saturation, &lightness);
    if (saturation < kAccentMinSaturation) {
        return false;
    }
    return luminance(QColor(recolor_color(parsed->color.name(), ThemeMode::LIGHT))) < kLightBackgroundMinLuminance;
}

bool is_near_white(const QString& value)
{
    const auto parsed = parse_value(value);
    if (!parsed) {
        return false;
    }
    float hue = 0;
    float saturation = 0;
    float brightness = 0;
    parsed->color.getHsvF(&hue, &saturation, &brightness);
    return saturation <= kNearWhiteMaxSaturation && brightness >= kNearWhiteMinValue;
}

// A gradient whose every stop the light rendering leaves dark (saturated
// dark colours keep their value) is still a dark background in light, so
// white text on it must stay white, as on an accent.
bool is_dark_gradient(const QString& gradient)
{
    bool any = false;
    auto colors = color_value_pattern().globalMatch(gradient);
    while (colors.hasNext()) {
        const auto parsed = parse_value(colors.next().captured(1));
        if (!parsed || (parsed->alpha && unit_alpha(*parsed->alpha) < kAccentMinAlpha)) {
            return false;
        }
        const QColor rendered(recolor_color(parsed->color.name(), ThemeMode::LIGHT));
        if (rendered.valueF() > kDarkGradientMaxValue) {
            return false;
        }
        any = true;
    }
    return any;
}

bool has_light_on_dark_background(const QString& body)
{
    auto backgrounds = background_pattern().globalMatch(body);
    if (backgrounds.hasNext()) {
        return is_saturated_background(backgrounds.next().captured(1));
    }
    auto gradients = gradient_background_pattern().globalMatch(body);
    return gradients.hasNext() && is_dark_gradient(gradients.next().captured(1));
}

// Replaces the colour of every near-white declaration that `foregrounds`
// finds by the token; false when there was none.
bool protect_near_white(QString& body, const QRegularExpression& foregrounds)
{
    bool replaced = false;
    QString protected_body;
    qsizetype last = 0;
    auto matches = foregrounds.globalMatch(body);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (!is_near_white(match.captured(1))) {
            continue;
        }
        protected_body += QStringView(body).mid(last, match.capturedStart(1) - last);
        protected_body += QString::fromUtf16(kLightOnAccentToken);
        last = match.capturedEnd(1);
        replaced = true;
    }
    if (replaced) {
        protected_body += QStringView(body).mid(last);
        body = protected_body;
    }
    return replaced;
}

// Selected text is white on the accent highlight in the dark sources; the
// highlight stays saturated in light, so its text has to stay white too.
// A grey highlight turns light instead, and the white selected text a block
// leaves to the application sheet would vanish on it: such a block gets the
// dark sources' white as its own selected text, which renders dark.
QString protect_selection(QString body)
{
    auto highlights = selection_background_pattern().globalMatch(body);
    if (!highlights.hasNext()) {
        return body;
    }
    if (is_saturated_background(highlights.next().captured(1))) {
        protect_near_white(body, selection_foreground_pattern());
    } else if (!selection_foreground_pattern().match(body).hasMatch()) {
        const bool closed = body.trimmed().isEmpty() || body.trimmed().endsWith(u';');
        body += (closed ? QString() : QStringLiteral(";")) + QStringLiteral(" selection-color: #ffffff; ");
    }
    return body;
}

QString protect_block_body(const QString& selector, const QString& source_body)
{
    QString body = protect_selection(source_body);
    if (!has_light_on_dark_background(body)) {
        return body;
    }
    if (protect_near_white(body, foreground_pattern())) {
        return body;
    }

    const QString lower_selector = selector.toLower();
    const bool accent_widget = std::any_of(kAccentSelectorWords.begin(), kAccentSelectorWords.end(),
                                           [&](const QString& word) { return lower_selector.contains(word); });
    if (accent_widget) {
        return body + QStringLiteral("\n    color: ") + QString::fromUtf16(kLightOnAccentToken) + u';';
    }
    return body;
}

QString protect_light_on_accent(const QString& text)
{
    return replace_all(text, block_pattern(), [](const QRegularExpressionMatch& match) {
        const QString selector = match.captured(1);
        return selector + u'{' + protect_block_body(selector, match.captured(2)) + u'}';
    });
}

bool is_recoloured(ThemeMode theme)
{
    return theme == ThemeMode::LIGHT || theme == ThemeMode::MIDNIGHT;
}

}  // namespace

QString recolor_color(const QString& color, ThemeMode theme)
{
    if (!is_recoloured(theme)) {
        return color;
    }
    QString text = color.trimmed().toLower();
    if (text == u"transparent") {
        return text;
    }
    if (text == u"white") {
        text = QStringLiteral("#ffffff");
    } else if (text == u"black") {
        text = QStringLiteral("#000000");
    }
    const auto functional = functional_pattern().match(text, 0, QRegularExpression::NormalMatch,
                                                       QRegularExpression::AnchorAtOffsetMatchOption);
    if (functional.hasMatch() && functional.capturedLength() == text.size()) {
        return render_functional(functional, theme);
    }
    const QColor parsed = QColor::fromString(text);
    if (!parsed.isValid()) {
        return color;
    }
    return hex_key(transform_rgb({parsed.red(), parsed.green(), parsed.blue()}, theme));
}

QString recolor_text(const QString& text, ThemeMode theme)
{
    if (text.isEmpty() || !is_recoloured(theme)) {
        return text;
    }
    QString result = theme == ThemeMode::LIGHT ? protect_light_on_accent(text) : text;
    // Functional forms first: the hex pass must not see the rgb() texts it
    // could not parse back, and the token survives every pass untouched.
    result = replace_all(result, functional_pattern(),
                         [theme](const QRegularExpressionMatch& m) { return render_functional(m, theme); });
    result = replace_all(result, hex_pattern(),
                         [theme](const QRegularExpressionMatch& m) { return recolor_color(m.captured(0), theme); });
    result = replace_all(result, named_pattern(),
                         [theme](const QRegularExpressionMatch& m) { return recolor_color(m.captured(0), theme); });
    if (theme == ThemeMode::LIGHT) {
        // The small chevrons are white strokes drawn for dark surfaces.
        result.replace(QStringLiteral("chevron_down_small.svg"), QStringLiteral("chevron_down_small_light.svg"));
        result.replace(QStringLiteral("chevron_up_small.svg"), QStringLiteral("chevron_up_small_light.svg"));
    }
    result.replace(QString::fromUtf16(kLightOnAccentToken), QStringLiteral("#ffffff"));
    return result;
}
