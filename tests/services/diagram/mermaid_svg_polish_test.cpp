#include "services/diagram/mermaid_render.h"
#include "services/diagram/mermaid_svg_polish.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

const QString kArrowMarker = QStringLiteral(
    "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"0\" refY=\"5\" markerWidth=\"8\" markerHeight=\"8\" "
    "orient=\"auto\" markerUnits=\"userSpaceOnUse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#333\"/></marker>"
    "<marker id=\"back\" viewBox=\"0 0 10 10\" refX=\"0\" refY=\"5\" markerWidth=\"8\" markerHeight=\"8\" "
    "orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\"/></marker></defs>");

QString arrow_shape(const QString& transform)
{
    return "<g class=\"marker-shape\" transform=\"" + transform +
           "\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#333\" style=\"fill:#333\"/></g>";
}

TEST(MermaidSvgPolish, RewritesTextLabelsAndMarkers)
{
    const QList<Case> cases = {
        {"nothing to polish passes unchanged",
         "<svg><rect x=\"1\" fill=\"red\"/><text x=\"5\" y=\"6\">plain</text><g class=\"edge\"></g></svg>",
         "<svg><rect x=\"1\" fill=\"red\"/><text x=\"5\" y=\"6\">plain</text><g class=\"edge\"></g></svg>"},
        {"absolute tspans become one text per line at their positions",
         "<text x=\"50\" y=\"20\" text-anchor=\"middle\" xml:space=\"preserve\"><tspan x=\"50\" y=\"12\">One</tspan>"
         "<tspan x=\"50\" y=\"31.2\"> Two \n words </tspan><tspan x=\"50\" y=\"40\"> </tspan></text>",
         "<text text-anchor=\"middle\" x=\"50\" y=\"12\">One</text>\n"
         "      <text text-anchor=\"middle\" x=\"50\" y=\"31.2\">Two words</text>"},
        {"a label centred on its y gets the baseline Qt would not find (0.35 em of 16 px)",
         "<text x=\"50\" y=\"20\" text-anchor=\"middle\" dominant-baseline=\"central\"><tspan x=\"50\" "
         "y=\"12\">One</tspan><tspan x=\"50\" y=\"31.2\">Two</tspan></text><text x=\"1\" y=\"2\" font-size=\"10\" "
         "dominant-baseline=\"central\">single</text>",
         "<text text-anchor=\"middle\" x=\"50\" y=\"17.6\">One</text>\n"
         "      <text text-anchor=\"middle\" x=\"50\" y=\"36.8\">Two</text><text x=\"1\" font-size=\"10\" "
         "y=\"5.5\">single</text>"},
        {"relative dy lines keep their own rows; edge labels restyled",
         "<g class=\"edge-label\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"red\" stroke=\"blue\"/>"
         "<text x=\"40\" y=\"30\" text-anchor=\"middle\" dominant-baseline=\"central\"><tspan x=\"40\" "
         "dy=\"-0.6em\">a</tspan><tspan dy=\"1.2em\">b</tspan></text></g><rect fill=\"red\"/>",
         "<g class=\"edge-label\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#171A1F\" stroke=\"none\" "
         "rx=\"4\" ry=\"4\" opacity=\"0.94\" /><text text-anchor=\"middle\" x=\"40\" y=\"27\" fill=\"#E7EAF0\" "
         "font-size=\"12\">a</text>\n      <text text-anchor=\"middle\" y=\"41.4\" x=\"40\" fill=\"#E7EAF0\" "
         "font-size=\"12\">b</text></g><rect fill=\"red\"/>"},
        {"an edge label's own rounding, fill colour and size stay",
         "<g class=\"edge-label\"><rect rx=\"2\" fill=\"red\"></rect><text fill=\"lime\" font-size=\"9\">x</text></g>",
         "<g class=\"edge-label\"><rect rx=\"2\" fill=\"#171A1F\"></rect><text fill=\"lime\" font-size=\"9\">x</text>"
         "</g>"},
        {"an element's own stroke or font property brings the rest of its group from the style sheet",
         "<style>.edge path { fill: none; stroke: #ccc; } .node &gt; text { font-size: 16px; fill: red } "
         "text.t, .x { font-weight: bold }</style><g class=\"edge\"><g><path d=\"M0 0\" stroke-width=\"2\" />"
         "<path d=\"M0 0\"/></g></g><g class=\"node\"><text font-family=\"f\" class=\"t\">a</text>"
         "<text>b</text></g><path stroke-width=\"1\"/>",
         "<style>.edge path { fill: none; stroke: #ccc; } .node &gt; text { font-size: 16px; fill: red } "
         "text.t, .x { font-weight: bold }</style><g class=\"edge\"><g><path d=\"M0 0\" stroke-width=\"2\" "
         "stroke=\"#ccc\"/><path d=\"M0 0\"/></g></g><g class=\"node\"><text font-family=\"f\" class=\"t\" "
         "font-size=\"16px\" font-weight=\"bold\">a</text><text>b</text></g><path stroke-width=\"1\"/>"},
        {"Qt counts the anchor as a font property: set alone, it brings the sheet's font",
         "<style>.gantt-label { font-family: sans-serif; font-size: 12px; fill: #333; }</style>"
         "<text x=\"170\" class=\"gantt-label\" text-anchor=\"end\">A</text>",
         "<style>.gantt-label { font-family: sans-serif; font-size: 12px; fill: #333; }</style>"
         "<text x=\"170\" class=\"gantt-label\" text-anchor=\"end\" font-family=\"sans-serif\" "
         "font-size=\"12px\">A</text>"},
        {"an end marker becomes a shape turned along the line",
         kArrowMarker + "<path d=\"M10,10 L10,50\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>",
         kArrowMarker + "<path d=\"M10,10 L10,50\" stroke-width=\"2\"/>" +
             arrow_shape("translate(10,50) rotate(90) scale(0.8,0.8) translate(0,-5)")},
        {"curves, relative commands and a reversed start marker",
         kArrowMarker + "<path d=\"m 5 5 c 10 0 20 0 20 10\" marker-start=\"url(#back)\"></path>",
         kArrowMarker + "<path d=\"m 5 5 c 10 0 20 0 20 10\"></path><g class=\"marker-shape\" "
                        "transform=\"translate(5,5) rotate(180) scale(0.8,0.8) translate(0,-5)\"><path d=\"M 0 0 L 10 "
                        "5 L 0 10 z\"/></g>"},
        {"lines, horizontal steps and an unknown marker",
         kArrowMarker + "<line x1=\"0\" y1=\"0\" x2=\"-3\" y2=\"0\" marker-end=\"url(#arrow)\"/><path d=\"M0 0 H 9\" "
                        "marker-end=\"url(#missing)\"/>",
         kArrowMarker + "<line x1=\"0\" y1=\"0\" x2=\"-3\" y2=\"0\"/>" +
             arrow_shape("translate(-3,0) rotate(180) scale(0.8,0.8) translate(0,-5)") +
             "<path d=\"M0 0 H 9\" marker-end=\"url(#missing)\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_polish_mermaid_svg(c.input).toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST(MermaidSvgPolish, EdgeLabelColoursComeFromTheCaller)
{
    const QString svg = "<g class=\"edge-label\"><rect fill=\"red\"/><text>x</text></g>";
    const QString polished = _polish_mermaid_svg(svg, {.background = "#FAFAFA", .text = "#111111"});
    EXPECT_TRUE(polished.contains("fill=\"#FAFAFA\"")) << polished.toStdString();
    EXPECT_TRUE(polished.contains("<text fill=\"#111111\" font-size=\"12\">x</text>")) << polished.toStdString();
}

TEST(MermaidSvgPolish, ColoursWithAnAlphaBecomeAColourAndAnOpacity)
{
    const QList<Case> cases = {
        {"fill attribute", R"x(<rect fill="rgba(232,232,232,0.8)" stroke="none" />)x",
         R"x(<rect fill="#e8e8e8" stroke="none" fill-opacity="0.8" />)x"},
        {"stroke and stop colours, percentages and spaces",
         R"x(<stop stop-color="rgb(100% 0% 0% / 50%)"/><line stroke="rgba(0, 0, 255, .25)">)x",
         R"x(<stop stop-color="#ff0000" stop-opacity="0.5"/><line stroke="#0000ff" stroke-opacity="0.25">)x"},
        {"hsla", R"x(<rect fill="hsla(120, 100%, 25%, 0.5)"/>)x", R"x(<rect fill="#008000" fill-opacity="0.5"/>)x"},
        {"an opacity already set is multiplied", R"x(<rect fill="rgba(0,0,0,0.5)" fill-opacity="0.5"/>)x",
         R"x(<rect fill="#000000" fill-opacity="0.25"/>)x"},
        {"style attribute", R"x(<rect style="fill: rgba(255,0,0,0.4); stroke: #333"/>)x",
         R"x(<rect style="fill: #ff0000; fill-opacity: 0.4; stroke: #333"/>)x"},
        {"the style's opacity is the one that applies",
         R"x(<rect fill="rgba(255,0,0,0.5)" fill-opacity="0.9" style="fill-opacity: 0.5"/>)x",
         R"x(<rect fill="#ff0000" fill-opacity="0.9" style="fill-opacity: 0.25"/>)x"},
        {"style sheet rules", "<style>.label rect { fill: rgba(31,32,32,0.8); stroke: none; }\n.x { fill: red; }</style>",
         "<style>.label rect { fill: #1f2020; fill-opacity: 0.8; stroke: none; }\n.x { fill: red; }</style>"},
        {"colours Qt reads stay",
         R"x(<rect fill="rgb(1,2,3)" stroke="#123" style="fill: red"/><text>rgba(1,2,3,0.5)</text>)x",
         R"x(<rect fill="rgb(1,2,3)" stroke="#123" style="fill: red"/><text>rgba(1,2,3,0.5)</text>)x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mermaid_split_translucent_colours(c.input).toStdString(), c.expected.toStdString()) << c.name;
    }
}

// What an XML reader says of the document; empty when it is well-formed.
QString xml_error(const QString& document)
{
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString() + QStringLiteral(" at line %1").arg(reader.lineNumber())
                             : QString();
}

// A colour with an alpha beside a value that the writer escaped: the polish
// rewrites the declarations around it, and an entity cut at its ";" made the
// whole document unreadable.
TEST(MermaidSvgPolish, PolishedDocumentsStayWellFormed)
{
    struct Source {
        const char* name;
        QString text;
        QString kept;  // as the polished document must still hold it
    };
    const QList<Source> diagrams = {
        {"ampersand in a node style", "flowchart TD\n  A --> B\n  style A fill:rgba(255 0 0 / 0.5),font-family:A&B",
         "A&amp;B"},
        {"quotes in a node style",
         "flowchart TD\n  A --> B\n  style A stroke:rgba(0 0 255 / 0.4),font-family:\"Fira Sans\",color:red",
         "&quot;Fira Sans&quot;"},
        {"angle brackets in a node style", "flowchart TD\n  A --> B\n  style B fill:hsla(120 50% 50% / 0.3),font-family:a<b>c",
         "a&lt;b&gt;c"},
        {"a class rule in the style sheet",
         "flowchart LR\n  A --> B\n  classDef c fill:rgba(0 128 0 / 0.25),font-family:\"X\" & co\n  class A,B c",
         "\"X\" &amp; co"},
    };
    for (const Source& d : diagrams) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (dark ? " dark" : " light"));
            const auto svg = _render_mermaid_svg(d.text, {.dark_theme = dark});
            ASSERT_TRUE(svg.has_value());
            EXPECT_EQ(xml_error(*svg).toStdString(), "");
            EXPECT_TRUE(svg->contains(d.kept)) << svg->toStdString();
            EXPECT_TRUE(QSvgRenderer(svg->toUtf8()).isValid());
        }
    }
    const QList<Case> documents = {
        {"a quoted family holding a semicolon stays one declaration",
         R"x(<svg xmlns="http://www.w3.org/2000/svg"><rect style="fill: rgba(255,0,0,0.5); font-family: &quot;A;B&quot;; stroke: #333"/></svg>)x",
         R"x(style="fill: #ff0000; fill-opacity: 0.5; font-family: &quot;A;B&quot;; stroke: #333")x"},
        {"numeric references and a marker",
         R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><marker id="m"><path d="M0,0 L1,1"/></marker></defs><path d="M0,0 L9,9" style="stroke:rgba(0,0,0,.5);font-family:&#34;X&#34;&#38;Y;marker-end:url(#m)"/></svg>)x",
         R"x(font-family: &#34;X&#34;&#38;Y)x"},
        {"a rule of the style sheet",
         R"x(<svg xmlns="http://www.w3.org/2000/svg"><style>.x rect { fill: rgba(1,2,3,0.5); font-family: A&amp;B; stroke: red; }</style><g class="x"><rect stroke-width="2"/></g></svg>)x",
         R"x(font-family: A&amp;B;)x"},
    };
    for (const Case& c : documents) {
        const QString polished = _polish_mermaid_svg(c.input);
        EXPECT_EQ(xml_error(polished).toStdString(), "") << c.name << "\n" << polished.toStdString();
        EXPECT_TRUE(polished.contains(c.expected)) << c.name << "\n" << polished.toStdString();
    }
}

struct MarkerPlacement {
    QPointF at;
    double angle_degrees = 0;
};

MarkerPlacement first_marker_placement(const QString& svg)
{
    static const QRegularExpression placement(
        QStringLiteral(R"re(class="marker-shape" transform="translate\(([-\d.]+),([-\d.]+)\) rotate\(([-\d.]+)\))re"));
    const QRegularExpressionMatch match = placement.match(svg);
    EXPECT_TRUE(match.hasMatch()) << svg.toStdString();
    return {{match.captured(1).toDouble(), match.captured(2).toDouble()}, match.captured(3).toDouble()};
}

// The document drawn at its own size; `origin` is where its view box starts.
QImage draw(const QString& svg, QPointF* origin = nullptr)
{
    QSvgRenderer renderer(svg.toUtf8());
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBoxF().size(), QSizeF(renderer.defaultSize())) << "one unit per pixel";
    if (origin != nullptr) {
        *origin = renderer.viewBoxF().topLeft();
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Qt draws no <marker>: the arrowhead of A --> B exists on screen only
// because the polish drew it as a shape. Beyond the end of the shortened
// line, across more than the line's width, there must be painted pixels.
TEST(MermaidSvgPolish, ArrowheadsShowInQtsRendering)
{
    const auto polished = _render_mermaid_svg("flowchart TD\n    A --> B", {});
    ASSERT_TRUE(polished.has_value());
    const MarkerPlacement marker = first_marker_placement(*polished);
    const double radians = marker.angle_degrees * M_PI / 180.0;
    const QPointF along(std::cos(radians), std::sin(radians));
    const QPointF across(-along.y(), along.x());
    // 1.5 px past the base the head is 6.5 px wide; the line is 2 px wide.
    const QPointF inside_head = marker.at + along * 1.5;
    const QList<QPointF> samples = {inside_head, inside_head + across * 2.5, inside_head - across * 2.5};

    QPointF origin;
    const QImage with_shapes = draw(*polished, &origin);
    auto painted = [&origin](const QImage& image, const QPointF& p) {
        const QPointF at = p - origin;
        return qAlpha(image.pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())))) > 128;
    };
    for (const QPointF& p : samples) {
        EXPECT_TRUE(painted(with_shapes, p)) << "no arrowhead pixel at " << p.x() << "," << p.y();
    }

    // The same document with the marker left to Qt shows nothing there.
    QString unpolished = *polished;
    unpolished.remove(QRegularExpression(R"re(<g class="marker-shape"[^>]*>.*?</g>)re"));
    const QImage without_shapes = draw(unpolished);
    EXPECT_FALSE(painted(without_shapes, inside_head + across * 2.5));
}

// The kinds without a layout of nodes and edges reach the chat too: each
// draws its own marks where its document puts them, on the page it needs.
TEST(MermaidRender, GanttGitGraphAndMindmapDrawInQt)
{
    const QRgb transparent = 0;
    const QRgb white = qRgb(255, 255, 255);
    struct Mark {
        const char* text;
        bool dark;
        QPoint at;  // inside a bar, dot or node
        QPoint page_at;
        QRgb page;
    } marks[] = {
        // Gantt and pie charts lie on the bubble in either theme; only one
        // that chose its own theme brings the white page its colours need.
        {"gantt\n    A : crit, 2024-01-01, 4d", true, {400, 36}, {400, 6}, transparent},
        {"gantt\n    A : crit, 2024-01-01, 4d", false, {400, 36}, {400, 6}, transparent},
        {"pie\n    \"A\" : 1", true, {200, 200}, {5, 5}, transparent},
        {"%%{init: {\"theme\": \"default\"}}%%\npie\n    \"A\" : 1", true, {200, 200}, {5, 5}, white},
        // A gitGraph on the dark theme fills its whole canvas, not a
        // 100-unit corner.
        {"gitGraph\n    commit\n    commit", true, {200, 40}, {160, 80}, qRgb(0x1f, 0x20, 0x20)},
        {"gitGraph\n    commit\n    commit", false, {200, 40}, {160, 80}, transparent},
        {"mindmap\n    root((Centre))", true, {100, 100}, {5, 5}, transparent},
    };
    for (const Mark& mark : marks) {
        const auto svg = _render_mermaid_svg(mark.text, {.dark_theme = mark.dark});
        ASSERT_TRUE(svg.has_value()) << mark.text;
        const QImage image = draw(*svg);
        EXPECT_GT(qAlpha(image.pixel(mark.at)), 128) << mark.text;
        EXPECT_EQ(image.pixel(mark.page_at), mark.page == transparent ? transparent : mark.page | 0xff000000u)
            << mark.text << " dark " << mark.dark;
    }
    // Text that only looks like such a chart's markup gets no page.
    const auto flowchart = _render_mermaid_svg("flowchart TD\n    A[class=\"pie-title\"] --> B", {.dark_theme = true});
    ASSERT_TRUE(flowchart.has_value());
    EXPECT_FALSE(flowchart->contains("fill=\"#ffffff\"/>"));
}

// The colour Qt paints at `point` (in the document's units) over `page`.
QColor painted_colour(const QString& svg, const QPointF& point, const QColor& page)
{
    QSvgRenderer renderer(svg.toUtf8());
    QImage image(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(page);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.pixelColor((point - renderer.viewBoxF().topLeft()).toPoint());
}

// State and ER writers fill their label backgrounds with rgba(), which Qt
// alone paints black, and which lets the line under a label show through its
// text. In the chat each background is the chat's label colour, all but
// opaque, as a flowchart's edge labels are, in both themes.
TEST(MermaidRender, StateAndErLabelBackgroundsAreTheChatsLabelColourOverTheirLine)
{
    static const QRegularExpression label_rect(QStringLiteral(
        R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="([\d.]+)" height="[\d.]+" fill="(#[0-9A-Fa-f]{6})"[^>]*opacity="0.94")re"));
    constexpr double kOpacity = 0.94;
    const char* diagrams[] = {
        "stateDiagram-v2\n    [*] --> Draft\n    Draft --> Done : finish\n    Done --> [*]",
        "erDiagram\n    USER ||--o{ PROJECT : owns",
    };
    for (const char* text : diagrams) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(text) + (dark ? " dark" : " light"));
            MermaidRenderOptions options{.dark_theme = dark};
            options.label_colors.background = dark ? QStringLiteral("#171A1F") : QStringLiteral("#F4F5F7");
            const auto svg = _render_mermaid_svg(text, options);
            ASSERT_TRUE(svg.has_value());
            const QRegularExpressionMatch rect = label_rect.match(*svg);
            ASSERT_TRUE(rect.hasMatch()) << svg->toStdString();
            EXPECT_EQ(rect.captured(4), options.label_colors.background);
            const QColor page = dark ? QColor(0x17, 0x17, 0x17) : QColor(Qt::white);
            const QColor background(options.label_colors.background);
            auto expect_label_background = [&](const QColor& shown) {
                auto mixed = [&](int over, int under) { return over * kOpacity + under * (1 - kOpacity); };
                // The line under the label shows through at most this much.
                constexpr int kTolerance = 14;
                EXPECT_NEAR(shown.red(), mixed(background.red(), page.red()), kTolerance);
                EXPECT_NEAR(shown.green(), mixed(background.green(), page.green()), kTolerance);
                EXPECT_NEAR(shown.blue(), mixed(background.blue(), page.blue()), kTolerance);
            };
            const QPointF top_left(rect.captured(1).toDouble(), rect.captured(2).toDouble());
            // A corner of the box, clear of its text and of the line; then the
            // line itself where it runs under the box, above the text.
            expect_label_background(painted_colour(*svg, top_left + QPointF(3, 3), page));
            expect_label_background(
                painted_colour(*svg, top_left + QPointF(rect.captured(3).toDouble() / 2, 2), page));
        }
    }
}

// A node's own colour, written with commas as people write it, fills the
// node in the chat in both themes: as a colour function with an alpha it
// would be painted black by Qt alone.
TEST(MermaidRender, NodeColoursWrittenWithCommasShowInBothThemes)
{
    struct Colour {
        const char* statement;
        QColor colour;
        double alpha;
    };
    const Colour colours[] = {
        {"style A fill:rgba(255,0,0,0.5),stroke:#333", QColor(255, 0, 0), 0.5},
        {"style A fill:hsla(120, 100%, 25%, 0.6)", QColor(0, 128, 0), 0.6},
        {"style A fill:rgb( 10 , 20 , 200 )", QColor(10, 20, 200), 1.0},
        {"style A fill:hsl(240,100%,50%)", QColor(0, 0, 255), 1.0},
        {"classDef warm fill:rgba(255,128,0,0.5),stroke:#333\n    class A warm", QColor(255, 128, 0), 0.5},
    };
    static const QRegularExpression node_rect(
        QStringLiteral(R"re(data-node-id="A">\s*<rect x="([-\d.]+)" y="([-\d.]+)")re"));
    for (const Colour& c : colours) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.statement) + (dark ? " dark" : " light"));
            const QString text = QStringLiteral("flowchart LR\n    A[Some text] --> B\n    ") + c.statement;
            const auto svg = _render_mermaid_svg(text, {.dark_theme = dark});
            ASSERT_TRUE(svg.has_value());
            const QRegularExpressionMatch rect = node_rect.match(*svg);
            ASSERT_TRUE(rect.hasMatch()) << svg->toStdString();
            const QColor page = dark ? QColor(0x17, 0x17, 0x17) : QColor(Qt::white);
            // Inside the box near its corner, clear of the border and the text.
            const QColor shown = painted_colour(
                *svg, QPointF(rect.captured(1).toDouble(), rect.captured(2).toDouble()) + QPointF(4, 4), page);
            auto mixed = [&](int over, int under) { return over * c.alpha + under * (1 - c.alpha); };
            EXPECT_NEAR(shown.red(), mixed(c.colour.red(), page.red()), 4);
            EXPECT_NEAR(shown.green(), mixed(c.colour.green(), page.green()), 4);
            EXPECT_NEAR(shown.blue(), mixed(c.colour.blue(), page.blue()), 4);
        }
    }
}

// One diagram of every kind the chat draws.
const char* const kEveryKind[] = {
    "flowchart TD\n    A[Start] -->|go| B{Ask?}\n    B -- yes --> C[Done]",
    "sequenceDiagram\n    participant U as User\n    participant D as Desktop\n    U->>D: types\n    D-->>U: answers",
    "classDiagram\n    class Project {\n        +String id\n    }\n    Project \"1\" --> \"*\" Message : holds",
    "stateDiagram-v2\n    [*] --> Draft\n    Draft --> Done : finish\n    Done --> [*]",
    "erDiagram\n    USER ||--o{ PROJECT : owns",
    "pie title Files\n    \"C++\" : 62\n    \"CMake\" : 8",
    "gantt\n    title Plan\n    dateFormat YYYY-MM-DD\n    section Build\n    Server stand-in :a1, 2026-01-05, 3d",
    "mindmap\n  root((Zentrova))\n    Chat\n    Projects",
    "gitGraph\n    commit\n    branch feature\n    checkout feature\n    commit",
};

// What Qt cannot read, no kind may keep in either theme: a colour with an
// alpha (painted black), or a text that sets its anchor or another font
// property and so loses the style sheet's font size (Gantt task names and
// sequence participants came out at Qt's small default).
TEST(MermaidRender, EveryKindIsReadableByQt)
{
    static const QRegularExpression text_tag(QStringLiteral(R"(<text\b([^>]*)>)"));
    static const QRegularExpression font_property(QStringLiteral(R"(\s(font-family|font-weight|font-style|text-anchor)=)"));
    for (const char* text : kEveryKind) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(text) + (dark ? " dark" : " light"));
            const auto svg = _render_mermaid_svg(text, {.dark_theme = dark});
            ASSERT_TRUE(svg.has_value());
            EXPECT_FALSE(svg->contains(QRegularExpression(QStringLiteral(R"((fill|stroke|stop-color)\s*[=:]\s*"?\s*(rgba|hsla?)\()"))))
                << svg->toStdString();
            auto it = text_tag.globalMatch(*svg);
            while (it.hasNext()) {
                const QString attributes = it.next().captured(1);
                if (attributes.contains(font_property)) {
                    EXPECT_TRUE(attributes.contains(QStringLiteral("font-size"))) << attributes.toStdString();
                }
            }
        }
    }
}

double luminance(const QColor& colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// On the dark theme a Pie or Gantt chart's texts, lines and bands take dark
// theme colours instead of bringing a white page: every text reads on the
// chat's dark bubble, and nothing bright is left but the slices and bars.
TEST(MermaidRender, PieAndGanttFollowTheDarkTheme)
{
    static const QRegularExpression text_fill(
        QStringLiteral(R"re(((?:pie|gantt)-(?:title|label|legend|section|tick)) \{[^}]*\bfill: (#[0-9a-fA-F]{3,6}))re"));
    const QColor bubble(0x17, 0x17, 0x17);
    const char* charts[] = {
        "pie title Pets adopted\n    \"Dogs\" : 386\n    \"Cats\" : 85\n    \"Rats\" : 15",
        "gantt\n    title A plan\n    dateFormat YYYY-MM-DD\n    section Build\n    Parser : done, 2024-01-01, 4d\n"
        "    Layout : active, 2024-01-05, 6d\n    section Ship\n    Release : crit, 2024-01-11, 2d",
    };
    for (const char* chart : charts) {
        SCOPED_TRACE(chart);
        const auto svg = _render_mermaid_svg(chart, {.dark_theme = true});
        ASSERT_TRUE(svg.has_value());
        int texts = 0;
        auto it = text_fill.globalMatch(*svg);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            ++texts;
            EXPECT_GE(contrast(QColor(match.captured(2)), bubble), 4.5) << match.captured(1).toStdString();
        }
        EXPECT_GE(texts, 3);
        // Lines drawn in the white page's near-black (the Gantt's axis)
        // would vanish in the dark bubble.
        EXPECT_FALSE(svg->contains(QStringLiteral("stroke=\"#333\""))) << "a line left near-black";
        const QImage image = draw(*svg);
        qsizetype bright = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                bright += pixel.alpha() > 200 && pixel.lightnessF() > 0.85 ? 1 : 0;
            }
        }
        EXPECT_LT(bright, image.width() * image.height() / 50) << "a white page or band";
    }
}

// Branch names are written in their lane's colour; on either theme they
// must read against the page behind them (the dark theme's own page, the
// chat's white on the light one).
TEST(MermaidRender, GitGraphBranchNamesReadInBothThemes)
{
    static const QRegularExpression name(QStringLiteral(R"re(<text\b[^>]*fill="([^"]+)"[^>]*class="gitgraph-branch-label">([^<]*))re"));
    const QString text = QStringLiteral("gitGraph\n    commit\n    branch b1\n    commit\n    branch b2\n    commit\n"
                                        "    branch b3\n    commit\n    branch b4\n    commit");
    for (const bool dark : {false, true}) {
        const auto svg = _render_mermaid_svg(text, {.dark_theme = dark});
        ASSERT_TRUE(svg.has_value());
        const QColor page = dark ? QColor(0x1f, 0x20, 0x20) : QColor(Qt::white);
        int names = 0;
        auto it = name.globalMatch(*svg);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            ++names;
            EXPECT_GE(contrast(QColor(match.captured(1)), page), 4.5)
                << match.captured(2).toStdString() << " in " << match.captured(1).toStdString() << (dark ? " dark" : " light");
        }
        EXPECT_EQ(names, 5);
    }
}

// A fragment's tag ("LOOP") is written in the theme's text colour on a box
// of its own: what Qt paints behind the tag must let it read.
TEST(MermaidRender, SequenceFragmentTagsReadInBothThemes)
{
    static const QRegularExpression tag_box(
        QStringLiteral(R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="([\d.]+)" height="20")re"));
    static const QRegularExpression tag_ink(QStringLiteral(R"re(\.seq-fragment text \{ fill: (#[0-9a-fA-F]{6}))re"));
    const QString text = QStringLiteral("sequenceDiagram\n  A->>B: ping\n  loop every minute\n    A->>B: again\n  end");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto svg = _render_mermaid_svg(text, {.dark_theme = dark});
        ASSERT_TRUE(svg.has_value());
        const QRegularExpressionMatch box = tag_box.match(*svg);
        const QRegularExpressionMatch ink = tag_ink.match(*svg);
        ASSERT_TRUE(box.hasMatch() && ink.hasMatch()) << svg->toStdString();
        QPointF origin;
        const QImage image = draw(*svg, &origin);
        // The box's lower right corner, clear of the tag's letters and the
        // frame's dashed edges.
        const QPointF corner(box.captured(1).toDouble() + box.captured(3).toDouble() - 3,
                             box.captured(2).toDouble() + 17);
        const QColor painted = image.pixelColor((corner - origin).toPoint());
        EXPECT_EQ(painted.alpha(), 255) << "the tag has a box of its own";
        EXPECT_GE(contrast(painted, QColor(ink.captured(1))), 4.5)
            << ink.captured(1).toStdString() << " on " << painted.name().toStdString();
    }
}

// Start and end marks are black and notes keep their light yellow paper
// whatever the theme: on the dark one the marks show in the line colour and
// note texts in dark ink.
TEST(MermaidRender, StateMarksAndNotesShowOnTheDarkTheme)
{
    const auto svg = _render_mermaid_svg(
        "stateDiagram-v2\n    [*] --> A\n    note right of A : remember\n    A --> [*]", {.dark_theme = true});
    ASSERT_TRUE(svg.has_value());
    static const QRegularExpression start(QStringLiteral(R"re(<g class="state start">\s*<circle cx="([-\d.]+)" cy="([-\d.]+)")re"));
    const QRegularExpressionMatch disc = start.match(*svg);
    ASSERT_TRUE(disc.hasMatch()) << svg->toStdString();
    QSvgRenderer renderer(svg->toUtf8());
    QImage image(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(QColor(0x17, 0x17, 0x17));
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    const QPointF centre =
        QPointF(disc.captured(1).toDouble(), disc.captured(2).toDouble()) - renderer.viewBoxF().topLeft();
    EXPECT_GT(image.pixelColor(centre.toPoint()).lightness(), 150);
    EXPECT_TRUE(svg->contains(QRegularExpression(QStringLiteral(R"(\.note text \{ fill: #333333;)")))) << svg->toStdString();

    const auto sequence = _render_mermaid_svg("sequenceDiagram\n    A->>B: hi\n    Note over A,B: remember",
                                              {.dark_theme = true});
    ASSERT_TRUE(sequence.has_value());
    EXPECT_TRUE(sequence->contains(QRegularExpression(QStringLiteral(R"(\.seq-note text \{ fill: #333333;)"))));
}

TEST(MermaidRender, ThemeAndFailures)
{
    const auto dark = _render_mermaid_svg("flowchart TD\n    A --> B", {.dark_theme = true});
    const auto light = _render_mermaid_svg("flowchart TD\n    A --> B", {.dark_theme = false});
    ASSERT_TRUE(dark && light);
    EXPECT_TRUE(dark->contains("#1f2937")) << "the renderer's dark node fill";
    EXPECT_FALSE(light->contains("#1f2937"));

    // A diagram with its own init line keeps the renderer's choice in a
    // dark application, and a theme the renderer lacks fails quietly.
    const auto own = _render_mermaid_svg("%%{init: {}}%%\nflowchart TD\n    A --> B", {.dark_theme = true});
    ASSERT_TRUE(own.has_value());
    EXPECT_FALSE(own->contains("#1f2937"));
    EXPECT_FALSE(_render_mermaid_svg("%%{init: {\"theme\": \"neon\"}}%%\nflowchart TD\n A --> B", {}).has_value());
    EXPECT_FALSE(_render_mermaid_svg("", {}).has_value());
    EXPECT_FALSE(_render_mermaid_svg("flowchart TD\n    A -->", {}).has_value());

    // A diagram too large to lay out is refused the same way: the canvas
    // shows its own drawing or the source instead.
    QString too_large = QStringLiteral("flowchart TD\n");
    for (int i = 0; i + 1 < 400; ++i) {
        too_large += QStringLiteral("n%1 --> n%2\n").arg(i).arg(i + 1);
    }
    for (int i = 0; i < 100; ++i) {
        too_large += QStringLiteral("n%1 --> n%2\n").arg(399 - i).arg(i);
    }
    EXPECT_FALSE(_render_mermaid_svg(too_large, {}).has_value());
}

} // namespace
