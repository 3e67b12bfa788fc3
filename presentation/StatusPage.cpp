/*
 * Builds the terminal's health page as one HTML string with its style and shapes inline and no
 * script, from a snapshot and the request's query. Render works out the reload interval, writes
 * the header, then picks one body: the source's failure, the library's failed start, or the
 * summary followed by the sensors, LEDs and recent changes. The helpers return finished HTML that
 * their callers join as it is, so outside text must be escaped once, where it enters a fragment.
 * Summary links and table rows take their ids from the same anchor functions. Nothing is kept
 * between calls.
 */
#include "StatusPage.h"

#include "MetricsText.h"
#include "ServiceCodes.h"
#include "TextRepair.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace qelsp
{
namespace
{
// Phone first: one column, 17 px text, tables that turn into one card per row below 40em.
// Colours only back up the words and shapes; every text colour has a contrast of at least 7:1
// against its background.
const char Style[] = R"css(
:root{color-scheme:light}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;padding:1rem;font:1.0625rem/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:#111827;background:#f3f4f6}
main{max-width:60rem;margin:0 auto}
h1{font-size:1.5rem;line-height:1.25;margin:0 0 .75rem}
h2{font-size:1.25rem;margin:1.75rem 0 .5rem}
a{color:#1e40af}
p{margin:.5rem 0}
.facts{display:grid;grid-template-columns:max-content 1fr;gap:.25rem 1rem;margin:0}
.facts dt{font-weight:600}
.facts dd{margin:0;overflow-wrap:anywhere}
.summary{margin:1rem 0;padding:.75rem 1rem;border:2px solid;border-radius:.5rem}
.summary h2{margin:0 0 .25rem;font-size:1.25rem}
.summary svg{width:1.2em;height:1.2em;vertical-align:-.2em}
.summary .facts{grid-template-columns:1fr;gap:0}
.summary .facts dd{margin-bottom:.35rem}
.summary ul{margin:.25rem 0 0;padding-left:1.25rem}
.summary a{color:inherit;font-weight:700}
.ok{color:#14532d;background:#dcfce7}
.crit{color:#7f1d1d;background:#fee2e2}
.other{color:#1f2937;background:#e5e7eb}
.state{display:inline-flex;align-items:center;gap:.35em;padding:0 .55em;border:1px solid;border-radius:1em;font-weight:700;white-space:nowrap}
.state svg,.led svg{width:1.1em;height:1.1em;flex:none}
.led{display:inline-flex;align-items:center;gap:.35em;white-space:nowrap}
.led.fault{padding:0 .55em;border:2px solid;border-radius:.25em;color:#7f1d1d;background:#fee2e2}
.flag{padding:0 .3em;border-radius:.2em;color:#fff;background:#7f1d1d;font-weight:700;letter-spacing:.05em}
.t{white-space:nowrap}
.utc{color:#4b5563;font-size:.9375rem}
.when .t{display:block}
tr:target>*{background:#fef9c3}
table{width:100%;border-collapse:collapse;background:#fff}
caption{text-align:left;font-weight:700;font-size:1.125rem;padding:.75rem 0 .25rem}
th,td{text-align:left;vertical-align:top;padding:.5rem;border-bottom:1px solid #d1d5db;overflow-wrap:anywhere}
thead th{background:#e5e7eb}
.stack{table-layout:fixed}
.stack>thead th:nth-child(1){width:28%}
.stack>thead th:nth-child(2),.stack>thead th:nth-child(3){width:18%}
.stack.auto{table-layout:auto}
.stack.auto>thead th{width:auto}
.num{font-variant-numeric:tabular-nums;white-space:nowrap}
.none{color:#4b5563}
tr.alert>th{box-shadow:inset .375rem 0 #b91c1c}
.limits{width:auto;background:transparent;font-size:.9375rem}
.limits th,.limits td{padding:0 .75rem 0 0;border:0;background:transparent;font-weight:400}
.limits thead th{color:#4b5563}
.limits tbody th{font-weight:600}
.age{display:block;color:#4b5563;font-size:.9375rem}
.vh{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}
footer{margin:2rem 0 1rem;color:#374151;font-size:.9375rem}
@media (max-width:40em){
body{padding:.75rem}
main{display:flex;flex-direction:column}
main>header{order:-3}
main>.summary{order:-2}
.pf,.pf>table,.pf>table>tbody{display:contents}
.pf>table>tbody>tr.alert{order:-1}
.stack,.stack>tbody,.stack>tbody>tr,.stack>tbody>tr>*{display:block}
.stack{background:transparent}
.stack>thead{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)}
.stack>tbody>tr{display:grid;grid-template-columns:1fr auto;gap:.1rem .75rem;align-items:center;margin:0 0 .75rem;padding:.5rem .75rem;border:1px solid #9ca3af;border-radius:.5rem;background:#fff}
.stack>tbody>tr>*{grid-column:1/-1}
.stack>tbody>tr>th{grid-row:1;grid-column:1}
.stack>tbody>tr>.badge{grid-row:1;grid-column:2}
.stack>tbody>tr.alert{border-left:.5rem solid #b91c1c}
.stack>tbody>tr>*{padding:.2rem 0;border:0}
.stack>tbody>tr>th{font-size:1.125rem;box-shadow:none}
.stack>tbody>tr>td[data-label]::before{content:attr(data-label);display:inline-block;min-width:6.5rem;font-weight:600;color:#374151}
.stack .limits{margin-top:.15rem}
.stack>tbody>tr>td.when{display:flex;flex-wrap:wrap;align-items:baseline}
.stack>tbody>tr>td.when::before{flex:none}
}
/* A small phone: a time never wraps, so a fact's value goes below its name. */
@media (max-width:22em){
.facts{grid-template-columns:1fr;gap:0}
.facts dd{margin-bottom:.35rem}
}
)css";

// Shapes that tell the states apart without colour: a circle with a tick, a triangle with an
// exclamation mark, a diamond with a bar. They draw in the badge's text colour.
const char OkShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><circle cx="8" cy="8" r="7.5" fill="currentColor"/><path d="M4.3 8.3l2.5 2.5 4.9-5" fill="none" stroke="#fff" stroke-width="2"/></svg>)";
const char CriticalShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><path d="M8 .8l7.6 14.2H.4z" fill="currentColor"/><path d="M8 5.2v5" stroke="#fff" stroke-width="2"/><circle cx="8" cy="12.6" r="1.15" fill="#fff"/></svg>)";
const char OtherShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><path d="M8 .5L15.5 8 8 15.5.5 8z" fill="currentColor"/><path d="M4.5 8h7" stroke="#fff" stroke-width="2"/></svg>)";
// The LED shapes differ in outline too: a filled disc for lit, a ring for off and a dashed ring
// for an LED that was not read.
const char LitShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><circle cx="8" cy="8" r="7" fill="currentColor"/></svg>)";
const char OffShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><circle cx="8" cy="8" r="6.5" fill="none" stroke="currentColor" stroke-width="2"/></svg>)";
const char UnreadShape[] =
    R"(<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><circle cx="8" cy="8" r="6.5" fill="none" stroke="currentColor" stroke-width="2" stroke-dasharray="3 2.1"/></svg>)";

// The one state that counts as healthy in the badge, the row marking and the summary. The
// comparison is exact, so an empty state or another spelling such as "OK" needs attention.
const char OkState[] = "Ok";

// How one kind of sensor is headed and its values formatted. The order of the entries below is
// also the order of the tables on the page, and a kind without an entry gets no table.
struct KindText
{
    SensorKind kind;
    const char* plural;
    const char* unit;
    int minDecimals;  // shown even when zero: "12.00 V", "47.0 °C"
    int maxDecimals;  // the finest the service processor reports
};

const KindText Kinds[] = {
    {SensorKind::Voltage, "Voltages", "V", 2, 3},
    {SensorKind::Fan, "Fans", "RPM", 0, 0},
    {SensorKind::Temperature, "Temperatures", "°C", 1, 1},
};

const KindText& TextOf(SensorKind kind)
{
    for (const KindText& text : Kinds)
        if (text.kind == kind)
            return text;
    // A kind without an entry is formatted as a voltage, so the returned reference is valid for
    // any input.
    return Kinds[0];
}

// The threshold table of a sensor: a row per side, a column per severity.
struct ThresholdCell
{
    ThresholdKind kind;
    int row;     // 0 lower, 1 upper
    int column;  // 0 non-critical, 1 critical, 2 fatal
};

// Places each threshold kind in the grid that LimitsTable fills. The numbers index ThresholdRows,
// ThresholdColumns and the local arrays there, so a new row or column means changing all of them
// together.
const ThresholdCell ThresholdCells[] = {
    {ThresholdKind::LowerNonCritical, 0, 0}, {ThresholdKind::LowerCritical, 0, 1},
    {ThresholdKind::LowerFatal, 0, 2},       {ThresholdKind::UpperNonCritical, 1, 0},
    {ThresholdKind::UpperCritical, 1, 1},    {ThresholdKind::UpperFatal, 1, 2},
};
const char* const ThresholdRows[] = {"Lower", "Upper"};
const char* const ThresholdColumns[] = {"Non-critical", "Critical", "Fatal"};

// Firmware text as HTML: valid UTF-8, markup characters escaped, and control characters (which
// HTML cannot carry) shown as U+FFFD.
std::string Html(const std::string& text)
{
    const std::string valid = ValidUtf8(text);
    std::string html;
    html.reserve(valid.size());
    for (const char c : valid)
    {
        // Where char is signed, the bytes of a multi-byte character such as "°" are negative and
        // would pass the test for control characters below; as unsigned values they are 0x80 or
        // more and are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default:
            // Tab and line feed are the control characters kept; a carriage return is replaced
            // like the others. The three bytes are U+FFFD in UTF-8.
            if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F)
                html += "\xEF\xBF\xBD";
            else
                html += c;
        }
    }
    return html;
}

// The text escaped, or the fallback when it is empty. The fallback is inserted without escaping,
// so it must be a literal that is already valid HTML.
std::string TextOr(const std::string& text, const char* missing)
{
    return text.empty() ? missing : Html(text);
}

// "1.21 V", "3.312 V", "47.0 °C", "3150 RPM"; the space does not break.
std::string Quantity(SensorKind kind, double value)
{
    const KindText& text = TextOf(kind);
    // Infinity and NaN have no digits to trim, so they leave early, without a unit.
    if (!std::isfinite(value))
        return "?";
    char number[64];
    std::snprintf(number, sizeof number, "%.*f", text.maxDecimals, value);
    std::string digits = number;
    const size_t point = digits.find('.');
    if (point != std::string::npos)
    {
        // Trailing zeros go only down to the minimum number of decimals. With 2 to 3 decimals,
        // 1.21 is printed as "1.210" and cut to "1.21", 12 becomes "12.00", and 3.312 keeps all
        // its digits. Fans print no decimal point and skip this, so the zeros of "3000" stay.
        const size_t keep = text.minDecimals > 0 ? point + 1 + text.minDecimals : point;
        while (digits.size() > keep && digits.back() == '0')
            digits.pop_back();
    }
    // Holds when only zeros are left: -0.0001 V is printed as "-0.000", trimmed to "-0.00" and
    // loses its sign here. A real negative such as "-5.0" contains another digit and keeps it.
    if (digits.find_first_not_of("-0.") == std::string::npos)
        digits.erase(0, digits.find_first_not_of('-'));  // no "-0.00"
    // The result holds an HTML entity, so it must not go through Html again, which would show the
    // entity as text.
    return digits + "&#160;" + text.unit;
}

std::string IsoTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    char text[32];
    // gmtime_r fills the local struct rather than a static buffer shared between threads. strftime
    // returns 0 when the text does not fit, and the buffer's contents are then unspecified, so the
    // fallback is returned instead.
    if (gmtime_r(&seconds, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "unknown time";
    return text;
}

// "2026-12-18 14:40:00 CET" in the zone this process runs in.
std::string LocalTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char text[64];
    if (localtime_r(&seconds, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0)
        return "unknown local time";
    std::string shown = text;
    // back() is valid because strftime reported at least one character. The format puts a space
    // before the zone, which is left dangling when the zone is empty.
    if (shown.back() == ' ')  // a zone without an abbreviation
        shown.pop_back();
    return Html(shown);  // the abbreviation comes from TZ
}

// Local time, then UTC; each never wraps inside, the two may wrap between.
std::string Moment(std::chrono::system_clock::time_point time)
{
    const std::string utc = IsoTime(time);
    // The machine-readable attribute and the visible UTC text are the same string, so they cannot
    // disagree.
    return "<time datetime=\"" + utc + "\"><span class=\"t\">" + LocalTime(time) + "</span> <span class=\"t utc\">" +
           utc + "</span></time>";
}

// "42 s ago", "5 min 3 s ago", "2 h 5 min ago", "3 d 4 h ago".
std::string Age(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now)
{
    // A change stamped later than the snapshot, as after the clock was set back, counts as 0 s old
    // instead of showing a negative age.
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
    struct Step
    {
        long long size;
        const char* unit;
    };
    const Step steps[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    // The loop stops before the last step, because each result also names the next smaller unit
    // and seconds have none. Ages under a minute fall through to the return below.
    for (size_t i = 0; i + 1 < std::size(steps); ++i)
        if (seconds >= steps[i].size)
        {
            // What is left after the larger unit, in whole smaller units. 7500 s gives 7500 / 3600
            // = 2 h and 7500 % 3600 / 60 = 5 min; the remainder is cut off, not rounded.
            const long long rest = seconds % steps[i].size / steps[i + 1].size;
            return std::to_string(seconds / steps[i].size) + " " + steps[i].unit + " " +
                   std::to_string(rest) + " " + steps[i + 1].unit + " ago";
        }
    return std::to_string(seconds) + " s ago";
}

// The state as a badge: the word, a shape, and a colour.
std::string StateBadge(const std::string& state)
{
    // Any state other than the two tested below keeps this neutral look, with its own word as the
    // label, or "Unknown" when it is empty.
    const char* style = "other";
    const char* shape = OtherShape;
    if (state == OkState)
    {
        style = "ok";
        shape = OkShape;
    }
    else if (state == "Critical")
    {
        style = "crit";
        shape = CriticalShape;
    }
    return std::string("<span class=\"state ") + style + "\">" + shape + TextOr(state, "Unknown") + "</span>";
}

std::string LimitsTable(const SensorSnapshot& sensor)
{
    // The grid is filled first and written afterwards, because a heading may only appear once it
    // is known that some threshold uses its column. If a kind occurs twice, the later value
    // replaces the earlier one.
    std::string cells[2][3];  // empty where the firmware gives no threshold
    bool rowUsed[2] = {}, columnUsed[3] = {};
    for (const ThresholdValue& threshold : sensor.thresholds)
        for (const ThresholdCell& cell : ThresholdCells)
            if (threshold.kind == cell.kind)
            {
                cells[cell.row][cell.column] = Quantity(sensor.kind, threshold.value);
                rowUsed[cell.row] = columnUsed[cell.column] = true;
            }
    // Every stored threshold marks both a row and a column, so checking the rows is enough to know
    // that the grid is empty.
    if (!rowUsed[0] && !rowUsed[1])
        return "<span class=\"none\">none given</span>";

    std::string html = "<table class=\"limits\"><thead><tr><td></td>";
    for (int column = 0; column < 3; ++column)
        if (columnUsed[column])
            html += std::string("<th scope=\"col\">") + ThresholdColumns[column] + "</th>";
    html += "</tr></thead><tbody>";
    for (int row = 0; row < 2; ++row)
    {
        if (!rowUsed[row])
            continue;
        html += std::string("<tr><th scope=\"row\">") + ThresholdRows[row] + "</th>";
        // The same column test as in the heading keeps cells and headings aligned. With only a
        // lower critical and an upper fatal limit, the table has two rows and two columns, and the
        // two cells without a value show a dash.
        for (int column = 0; column < 3; ++column)
            if (columnUsed[column])
                html += cells[row][column].empty() ? std::string("<td class=\"none\">—</td>")
                                                   : "<td class=\"num\">" + cells[row][column] + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

// A failed read needs attention even when the state still says Ok, so the row marking agrees with
// the summary, which lists unread sensors separately.
bool NeedsAttention(const SensorSnapshot& sensor)
{
    return sensor.state != OkState || !sensor.readOk;
}

// The id of a sensor's row and the target of its summary link, such as "sensor-00020001". The
// prefix keeps it apart from an LED with the same handle, since ids must be unique within a page.
std::string SensorAnchor(const SensorSnapshot& sensor)
{
    return "sensor-" + HandleLabel(sensor.handle);
}

std::string LedAnchor(const LedSnapshot& led)
{
    return "led-" + HandleLabel(led.handle);
}

// The opening of a row the summary links to; rows that need attention are marked.
std::string RowStart(const std::string& anchor, bool alert)
{
    // The anchor goes in unescaped, which holds for a fixed prefix followed by hexadecimal digits.
    // The alert class also lets the style sheet move the row to the top on a narrow screen.
    return "<tr id=\"" + anchor + (alert ? "\" class=\"alert\">" : "\">");
}

// The value is formatted only when the read succeeded; otherwise words stand in its place, so a
// leftover number is not taken for a measurement.
std::string Reading(const SensorSnapshot& sensor)
{
    return sensor.readOk ? Quantity(sensor.kind, sensor.value) : std::string("<span class=\"none\">no reading</span>");
}

// The class names and data-label values are part of the layout: on a narrow screen the style sheet
// hides the table head, prints each data-label before its cell and places the badge beside the
// name.
std::string SensorRow(const SensorSnapshot& sensor)
{
    std::string html = RowStart(SensorAnchor(sensor), NeedsAttention(sensor));
    html += "<th scope=\"row\">" + TextOr(sensor.name, "(no name)") + "</th>";
    html += "<td data-label=\"Reading\" class=\"num\">" + Reading(sensor) + "</td>";
    html += "<td class=\"badge\">" + StateBadge(sensor.state) + "</td>";
    html += "<td data-label=\"Thresholds\">" + LimitsTable(sensor) + "</td>";
    return html + "</tr>";
}

std::string SensorTables(const std::vector<SensorSnapshot>& sensors)
{
    // On a phone the rows that need attention come first, before the other sensors' tables.
    std::string html = "<section class=\"pf\" aria-labelledby=\"sensors\"><h2 id=\"sensors\">Sensors</h2>";
    if (sensors.empty())
        html += "<p>The firmware describes no sensors.</p>";
    for (const KindText& kind : Kinds)
    {
        // The rows are collected before the table is opened, so a kind without sensors leaves no
        // empty table. Within a kind the sensors keep the snapshot's order.
        std::string rows;
        for (const SensorSnapshot& sensor : sensors)
            if (sensor.kind == kind.kind)
                rows += SensorRow(sensor);
        if (rows.empty())
            continue;
        html += std::string("<table class=\"stack\"><caption>") + kind.plural +
                "</caption><thead><tr><th scope=\"col\">Sensor</th><th scope=\"col\">Reading</th>"
                "<th scope=\"col\">State</th><th scope=\"col\">Thresholds</th></tr></thead><tbody>" +
                rows + "</tbody></table>";
    }
    return html + "</section>";
}

// The firmware says what an LED means only by its name: one with any of these words warns of a
// fault when lit ("Fan Fault", "Over Temperature", "Service Required"); "Power" and "Disk
// Activity" lit are the terminal working.
const char* const FaultWords[] = {"fault", "fail", "failed", "failure", "error", "alarm", "alert", "warning",
                                  "critical", "over", "service", "attention", "check"};

// Splits the name into lower-case runs of letters and digits and looks each one up as a whole
// word. "Fan Fault" matches through "fault", while "Default" does not, although it contains the
// same letters.
bool NamesAFault(const std::string& name)
{
    std::string word;
    // Runs one step past the end, where the space supplied below closes the last word. Without it
    // "Fan Fault" would end with "fault" collected but never compared.
    for (size_t at = 0; at <= name.size(); ++at)
    {
        // The conversion to unsigned char is required: isalnum and tolower are undefined for
        // negative values other than EOF, which bytes outside ASCII can be where char is signed.
        const unsigned char c = at < name.size() ? static_cast<unsigned char>(name[at]) : ' ';
        if (std::isalnum(c) != 0)
        {
            word += static_cast<char>(std::tolower(c));
            continue;
        }
        // Two separators in a row produce an empty word here, which matches none of the entries.
        if (std::find(std::begin(FaultWords), std::end(FaultWords), word) != std::end(FaultWords))
            return true;
        word.clear();
    }
    return false;
}

// The common test for the row marking, the state cell and the summary. An LED that was not read
// does not count, whatever its lit flag holds.
bool FaultLit(const LedSnapshot& led)
{
    return led.readOk && led.lit && NamesAFault(led.name);
}

// A lit fault LED differs from a lit "Power" in shape (a triangle), word ("FAULT") and border.
std::string LedState(const LedSnapshot& led)
{
    // This comes first because the lit flag is only used after a successful read; otherwise an
    // unread LED would show as lit or off.
    if (!led.readOk)
        return std::string("<span class=\"led none\">") + UnreadShape + "not read</span>";
    if (FaultLit(led))
        return std::string("<span class=\"led fault\">") + CriticalShape +
               "<strong>Lit</strong><span class=\"flag\">FAULT</span></span>";
    return std::string("<span class=\"led\">") + (led.lit ? LitShape : OffShape) + (led.lit ? "<strong>Lit</strong>" : "Off") + "</span>";
}

std::string LedTable(const std::vector<LedSnapshot>& leds)
{
    std::string html = "<section class=\"pf\" aria-labelledby=\"leds\"><h2 id=\"leds\">LEDs</h2>";
    if (leds.empty())
        return html + "<p>The firmware describes no LEDs.</p></section>";
    html += "<table class=\"stack auto\"><thead><tr><th scope=\"col\">LED</th><th scope=\"col\">State</th></tr></thead><tbody>";
    // Only a lit fault LED marks its row. An LED that could not be read says so in its state cell
    // but is neither marked here nor listed in the summary.
    for (const LedSnapshot& led : leds)
        html += RowStart(LedAnchor(led), FaultLit(led)) + "<th scope=\"row\">" + TextOr(led.name, "(no name)") +
                "</th><td class=\"badge\">" + LedState(led) + "</td></tr>";
    return html + "</tbody></table></section>";
}

std::string ChangesTable(const TerminalSnapshot& snapshot)
{
    std::string html = "<section aria-labelledby=\"changes\"><h2 id=\"changes\">Recent state changes</h2>";
    if (snapshot.recentChanges.empty())
        return html + "<p>No state changes since the exporter started.</p></section>";
    html += "<p>Newest first.</p><table class=\"stack auto\"><thead><tr><th scope=\"col\">Sensor</th>"
            "<th scope=\"col\">Time</th><th scope=\"col\">New state</th><th scope=\"col\">Reading</th>"
            "</tr></thead><tbody>";
    // The list is stored oldest first, so it is walked backwards to put the newest change on top.
    for (auto change = snapshot.recentChanges.rbegin(); change != snapshot.recentChanges.rend(); ++change)
    {
        html += "<tr><th scope=\"row\">" + TextOr(change->name, "(no name)") + "</th>";
        // The age is measured against the time the snapshot was taken, not the time of writing the
        // page, so it matches the "As of" time in the header.
        html += "<td data-label=\"Time\" class=\"when\"><div>" + Moment(change->time) + "<span class=\"age\">" +
                Age(change->time, snapshot.taken) + "</span></div></td>";
        html += "<td class=\"badge\">" + StateBadge(change->state) + "</td>";
        html += "<td data-label=\"Reading\" class=\"num\">" + Quantity(change->kind, change->value) + "</td></tr>";
    }
    return html + "</tbody></table></section>";
}

// The whole item is the link: a large target for a finger.
std::string Linked(const std::string& anchor, const std::string& html)
{
    return "<a href=\"#" + anchor + "\">" + html + "</a>";
}

// "1 sensor is not Ok:" with its list, or nothing when the list is empty.
std::string Group(size_t count, const char* one, const char* many, const std::string& items)
{
    // Both wordings start with a space, as they follow the number directly: a count of 1 gives "1
    // sensor is not Ok:" and 2 gives "2 sensors are not Ok:". The items must be finished HTML.
    if (count == 0)
        return "";
    return "<p>" + std::to_string(count) + (count == 1 ? one : many) + ":</p><ul>" + items + "</ul>";
}

// What needs the technician first, each linked to its row: the sensors not Ok with their
// readings, those that could not be read, the fault LEDs lit; or that all is well.
std::string Summary(const std::vector<SensorSnapshot>& sensors, const std::vector<LedSnapshot>& leds)
{
    std::string notOk, unread, faults;
    size_t notOkCount = 0, unreadCount = 0, faultCount = 0;
    for (const SensorSnapshot& sensor : sensors)
    {
        if (sensor.state != OkState)
        {
            ++notOkCount;
            notOk += "<li>" +
                     Linked(SensorAnchor(sensor),
                            TextOr(sensor.name, "(no name)") + ": " + TextOr(sensor.state, "Unknown") +
                                (sensor.readOk ? " at " + Quantity(sensor.kind, sensor.value) : std::string(", no reading"))) +
                     "</li>";
        }
        // Not an else branch: a sensor that is Critical and could not be read belongs in both
        // lists, so the counts may add up to more than the number of sensors.
        if (!sensor.readOk)
        {
            ++unreadCount;
            unread += "<li>" + Linked(SensorAnchor(sensor), TextOr(sensor.name, "(no name)")) + "</li>";
        }
    }
    for (const LedSnapshot& led : leds)
        if (FaultLit(led))
        {
            ++faultCount;
            faults += "<li>" + Linked(LedAnchor(led), TextOr(led.name, "(no name)")) + "</li>";
        }
    // Only when all three lists are empty does the green box appear; one lit fault LED is enough
    // to prevent it even if every sensor is Ok.
    if (notOkCount == 0 && unreadCount == 0 && faultCount == 0)
        return std::string("<section class=\"summary ok\"><h2>") + OkShape + " All " + std::to_string(sensors.size()) + " sensors Ok</h2></section>";
    return std::string("<section class=\"summary crit\"><h2>") + CriticalShape + " Needs attention</h2>" +
           Group(notOkCount, " sensor is not Ok", " sensors are not Ok", notOk) +
           Group(unreadCount, " sensor could not be read", " sensors could not be read", unread) +
           Group(faultCount, " fault LED is lit", " fault LEDs are lit", faults) + "</section>";
}

std::string NotStarted(const TerminalSnapshot& snapshot)
{
    const std::string name = ServiceCodeName(snapshot.startCode);
    const std::string described = DescribeServiceCode(snapshot.startCode);
    // DescribeServiceCode reads "NAME (N): advice"; the name and number are shown on their own.
    const size_t adviceAt = described.find("): ");
    // Skips the three characters of the separator, so "SC_DRIVER_OPEN_FAILED (6): the driver
    // node..." leaves the text from "the driver node" on. A code without advice has no separator,
    // and the paragraph about what to check is then left out.
    const std::string advice = adviceAt != std::string::npos ? described.substr(adviceAt + 3) : "";
    std::string html = std::string("<section class=\"summary crit\"><h2>") + CriticalShape +
                       " The service library has not started</h2><dl class=\"facts\"><dt>Start-up result</dt><dd><strong>" +
                       Html(name) + "</strong> (code " + std::to_string(snapshot.startCode) +
                       ")</dd><dt>Attempts</dt><dd>" + std::to_string(snapshot.startAttempts) + "</dd></dl>";
    if (!advice.empty())
        html += "<p>What to check: " + Html(advice) + ".</p>";
    return html + "<p>The exporter keeps trying; the sensors and LEDs show here once the library starts.</p></section>";
}

// A source whose reads fail: what it was reading and why it failed.
std::string NotAnswering(const SourceError& error)
{
    return std::string("<section class=\"summary crit\"><h2>") + CriticalShape +
           " The object manager does not answer</h2><dl class=\"facts\"><dt>Reading</dt><dd>" + Html(error.className) +
           "</dd><dt>Failure</dt><dd><strong>" + Html(error.kind) + "</strong> (code " + std::to_string(error.code) +
           ")</dd></dl><p>" + Html(error.text) +
           "</p><p>The exporter reads again at every scrape; the sensors and LEDs show here once it answers.</p></section>";
}

// What the query asks of the page's reloading.
struct Refresh
{
    unsigned seconds = 0;   // 0: the page does not reload itself
    bool invalid = false;   // the value was no whole number of seconds
    bool adjusted = false;  // brought within the bounds
};

// Reads the "refresh" value into one of three outcomes: no reloading, an invalid request, or an
// interval within the bounds. A missing value and 0 both mean no reloading and are not treated as
// errors.
Refresh RefreshOf(const StatusPage::Query& query)
{
    Refresh refresh;
    const auto found = query.find("refresh");
    if (found == query.end())
        return refresh;
    const std::string& text = found->second;
    // Six digits are beyond the longest interval already, and cannot overflow.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    {
        refresh.invalid = true;
        return refresh;
    }
    // The check above leaves one to six digits, so stoul can neither throw nor overflow here. A
    // sign, a space or a decimal point has already made the request invalid.
    const unsigned long asked = std::stoul(text);
    if (asked == 0)
        return refresh;
    refresh.seconds = static_cast<unsigned>(
        std::clamp<unsigned long>(asked, StatusPage::ShortestRefresh, StatusPage::LongestRefresh));
    // Compares with the number asked for, so the note mentions the bounds only when clamping
    // changed it.
    refresh.adjusted = refresh.seconds != asked;
    return refresh;
}

// How the page reloads, with the link that changes it (a relative query: no script is needed).
std::string RefreshNote(const Refresh& refresh)
{
    const std::string bounds = "from " + std::to_string(StatusPage::ShortestRefresh) + " to " +
                               std::to_string(StatusPage::LongestRefresh) + " s";
    const std::string offer = "<a href=\"?refresh=30\">reload it every 30 s</a>";
    // Tested before the zero interval, because an invalid request also leaves seconds at 0 and
    // would otherwise get the note for a page that was not asked to reload.
    if (refresh.invalid)
        return "The refresh asked for is not a whole number of seconds " + bounds +
               ", so this page does not reload itself: reload it to update it, or " + offer + ".";
    if (refresh.seconds == 0)
        return "This page does not reload itself: reload it to update it, or " + offer + ".";
    // The link with an empty query stays on the same path and drops the refresh parameter, which
    // stops the reloading.
    return "This page reloads itself every " + std::to_string(refresh.seconds) + " s" +
           (refresh.adjusted ? " (refresh takes " + bounds + ")" : std::string()) +
           ". <a href=\"?\">Stop reloading</a>.";
}

std::string Header(const TerminalSnapshot& snapshot, const std::string& metricsLink)
{
    // Any source other than "cim" is shown as the service library. The link passed in is finished
    // HTML and is inserted as it is.
    const char* const readFrom = snapshot.source == "cim" ? "the CIM object manager" : "the service library";
    return "<header><h1>Terminal health</h1><dl class=\"facts\"><dt>Model</dt><dd>" + TextOr(snapshot.model, "unknown") +
           "</dd><dt>Read from</dt><dd>" + readFrom + "</dd><dt>BIOS version</dt><dd>" + TextOr(snapshot.biosVersion, "unknown") +
           "</dd><dt>As of</dt><dd>" + Moment(snapshot.taken) + "</dd></dl><p>" + metricsLink + "</p></header>";
}
}

std::string StatusPage::Render(const TerminalSnapshot& snapshot, const std::string& telemetryPath, const Query& query)
{
    // From here on only the parsed numbers and flags are used; the query's own text is not written
    // into the page.
    const Refresh refresh = RefreshOf(query);
    // Escaped once here, because the path goes both into an attribute and into visible text, and
    // the finished link is used in the header and the footer.
    const std::string path = Html(telemetryPath);
    const std::string metricsLink = "<a href=\"" + path + "\">Prometheus metrics (" + path + ")</a>";
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    if (refresh.seconds != 0)
        html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh.seconds) + "\">";
    html += "<title>Terminal health: " + TextOr(snapshot.model, "unknown model") + "</title><style>" + Style +
            "</style></head><body><main>";
    html += Header(snapshot, metricsLink);
    // The order matters: a source error is shown even if the service counts as up, and it hides
    // the start-up message when both apply. The tables are written only when neither does, so old
    // or empty lists do not pass for a healthy terminal.
    if (snapshot.sourceError)
        html += NotAnswering(*snapshot.sourceError);
    else if (!snapshot.serviceUp)
        html += NotStarted(snapshot);
    else
        html += Summary(snapshot.sensors, snapshot.leds) + SensorTables(snapshot.sensors) + LedTable(snapshot.leds) +
                ChangesTable(snapshot);
    // The footer follows whichever body was chosen, so the reload note and the metrics link are
    // there on the failure pages too.
    html += "<footer><p>Served by qelsp-exporter " + TextOr(snapshot.exporterVersion, "(version unknown)") + ". " +
            RefreshNote(refresh) + " " + metricsLink + "</p></footer></main></body></html>\n";
    return html;
}
}
