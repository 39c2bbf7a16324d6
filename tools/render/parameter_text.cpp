/*
 * Turns what a user types about a plug-in parameter into a normalized value, and turns parameters
 * back into text for messages and listings. applySetting drives the first path: it splits the
 * setting, finds the parameter through the session, has the session parse the value and only then
 * stores it. When the lookup or the parse fails, nearestTitles and acceptedForms build the hints
 * that go into the error. Both listings read the same parameter records and show either choices or
 * a range, depending on stepCount. No state is kept here; the only thing changed is the session
 * passed to applySetting.
 */
#include "parameter_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "printable_text.h"

#include "render_error.h"

namespace orq::render {

namespace {

// std::tolower is undefined for negative values, so each byte goes through unsigned char first.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // A blank or empty text must leave here, since substr would throw when given npos as its
    // start.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Levenshtein distance in one row instead of a full table. After round i, row[j] is the cost of
// turning the first i characters of a into the first j of b; "gan" against "gain" ends at 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value at j - 1, which row[j - 1] has already lost by the time
        // row[j] needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The word in last replaces the comma before the final item: three items and "or" give "a", "b" or
// "c". One item stands alone, and an empty list gives an empty string.
std::string joinQuoted(const std::vector<std::string>& items, const std::string& last)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += i + 1 == items.size() ? " " + last + " " : ", ";
        out += "\"" + items[i] + "\"";
    }
    return out;
}

// The number at the start of a host text ("450 Hz" -> "450"), or empty.
std::string leadingNumber(const std::string& text)
{
    // A sign counts only at the first position, so "-6 dB" gives "-6". Dots are not counted, and a
    // text such as "-inf" yields a bare "-", which is then tried on the controller like any other
    // candidate.
    std::size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 (end == 0 && (text[end] == '-' || text[end] == '+'))))
        ++end;
    return text.substr(0, end);
}

std::string formatNumber(double value)
{
    char buffer[32];
    // %g keeps six significant digits and drops trailing zeros, so 2.0 becomes "2" and 2.5 stays
    // "2.5".
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

std::vector<std::string> nearestTitles(const PluginSession& session, const std::string& text, std::size_t count)
{
    const std::string wanted = lower(trimmed(text));
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const ParameterInfo& p : session.parameters()) {
        const std::string title = lower(p.title);
        // A blank text is found in every title, so it is excluded here; the ranking then falls
        // back to the distance, which for an empty text is the title's length.
        const bool contains = !wanted.empty() && title.find(wanted) != std::string::npos;
        // The added 1 keeps rank 0 for titles that contain the text, however long they are.
        ranked.emplace_back(contains ? 0 : 1 + editDistance(wanted, title), p.title);
    }
    // The stable sort leaves equally ranked titles in the session's order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < ranked.size() && i < count; ++i)
        titles.push_back(ranked[i].second);
    return titles;
}

std::string acceptedForms(const PluginSession& session, const ParameterInfo& p)
{
    // A parameter with n steps has n + 1 choices, so the last step number is stepCount itself:
    // three steps are numbered 0 to 3.
    if (p.stepCount > 0)
        return "one of " + joinQuoted(p.choices, "or") + " (any letter case), or the step number 0 to " +
               std::to_string(p.stepCount);

    // Candidate spellings built from the default's text; only those the controller accepts are shown.
    std::vector<std::string> candidates{p.defaultText};
    const std::string number = leadingNumber(p.defaultText);
    if (!number.empty()) {
        candidates.push_back(number);
        if (!p.units.empty())
            candidates.push_back(number + lower(p.units));
        const double value = std::atof(number.c_str());
        // For a default of "2500 Hz", k is 2.5 and the candidates become "2.5k", "2.5 kHz" and,
        // with whole 2 and tenth 5, "2k5".
        if (p.units == "Hz" && value >= 1000.0) {
            const double k = value / 1000.0;
            candidates.push_back(formatNumber(k) + "k");
            candidates.push_back(formatNumber(k) + " kHz");
            const long whole = static_cast<long>(k);
            const long tenth = std::lround((k - static_cast<double>(whole)) * 10.0);
            // A tenth of 0 adds nothing to the plain form, and 2960 Hz rounds to a tenth of 10,
            // which has no single digit; both are left out.
            if (tenth > 0 && tenth < 10)
                candidates.push_back(std::to_string(whole) + "k" + std::to_string(tenth));
        }
    }
    std::vector<std::string> accepted;
    // The duplicate check matters when the default has no unit, because the full text and its
    // leading number are then the same candidate.
    for (const std::string& candidate : candidates)
        if (!candidate.empty() && session.parseValue(p, candidate) &&
            std::find(accepted.begin(), accepted.end(), candidate) == accepted.end())
            accepted.push_back(candidate);
    std::string out = "a value from \"" + p.minimumText + "\" to \"" + p.maximumText + "\"";
    if (!p.units.empty())
        out += " in " + p.units;
    if (!accepted.empty())
        out += ", written like " + joinQuoted(accepted, "or");
    return out;
}

void applySetting(PluginSession& session, const std::string& setting)
{
    // The first equals sign splits the setting, so a value may contain more of them: "Mode=a=b"
    // sets "Mode" to "a=b".
    const auto equals = setting.find('=');
    if (equals == std::string::npos)
        throw RenderError(kExitUsage, "--set \"" + setting + "\" needs the form \"Title=value\", e.g. \"Depth=6\"");
    const std::string title = trimmed(setting.substr(0, equals));
    const std::string value = trimmed(setting.substr(equals + 1));
    const ParameterInfo* parameter = session.findParameter(title);
    if (parameter == nullptr) {
        throw RenderError(kExitUsage, "no parameter is called \"" + title + "\"; did you mean " +
                                          joinQuoted(nearestTitles(session, title, 3), "or") +
                                          "? (--list shows them all)");
    }
    if (parameter->readOnly)
        throw RenderError(kExitUsage, "\"" + parameter->title + "\" is read-only");
    // Parsing comes before any change, so a refused value leaves the session as it was. The test
    // below asks whether there is a value, so 0.0 passes.
    const std::optional<double> normalized = session.parseValue(*parameter, value);
    if (!normalized)
        throw RenderError(kExitUsage, "\"" + value + "\" is not a value of \"" + parameter->title +
                                          "\"; it accepts " + acceptedForms(session, *parameter));
    session.setParameter(*parameter, *normalized);
}

std::string parameterListing(const PluginSession& session)
{
    std::ostringstream out;
    // The width covers the longest title, which also keeps the unsigned subtraction in the padding
    // from wrapping below zero.
    std::size_t width = 5;
    for (const ParameterInfo& p : session.parameters())
        width = std::max(width, p.title.size());
    out << "Parameters of " << session.name() << " (set with --set \"Title=value\"):\n";
    for (const ParameterInfo& p : session.parameters()) {
        out << "  " << p.title << std::string(width - p.title.size() + 2, ' ');
        if (p.stepCount > 0) {
            // Quoted, as a choice may itself hold a bar ("left | right").
            out << "choices: ";
            for (std::size_t i = 0; i < p.choices.size(); ++i)
                out << (i > 0 ? ", " : "") << '"' << p.choices[i] << '"';
        } else {
            out << "range: \"" << p.minimumText << "\" .. \"" << p.maximumText << '"';
        }
        out << "; default: \"" << p.defaultText << '"';
        // One remark at most is printed, and the bypass wins over the automation remark.
        if (p.hostBypass)
            out << " (the host's bypass)";
        else if (!p.automatable)
            out << " (not automatable)";
        out << "\n";
    }
    return out.str();
}

// Unlike the text listing, this one reports automatable and host_bypass separately for each
// parameter. jsonString has to supply the quotes around its text, as none are written here.
std::string parameterListingJson(const PluginSession& session)
{
    std::ostringstream out;
    out << "{\n  \"plugin\": " << jsonString(session.name()) << ",\n  \"parameters\": [";
    // The separator is written before each entry, so no comma follows the last one and an empty
    // list still closes correctly.
    bool first = true;
    for (const ParameterInfo& p : session.parameters()) {
        out << (first ? "\n" : ",\n") << "    {\"title\": " << jsonString(p.title) << ", \"units\": " << jsonString(p.units);
        first = false;
        if (p.stepCount > 0) {
            out << ", \"choices\": [";
            for (std::size_t i = 0; i < p.choices.size(); ++i)
                out << (i > 0 ? ", " : "") << jsonString(p.choices[i]);
            out << "]";
        } else {
            out << ", \"minimum\": " << jsonString(p.minimumText) << ", \"maximum\": " << jsonString(p.maximumText);
        }
        out << ", \"default\": " << jsonString(p.defaultText) << ", \"automatable\": " << (p.automatable ? "true" : "false")
            << ", \"host_bypass\": " << (p.hostBypass ? "true" : "false") << "}";
    }
    out << "\n  ]\n}\n";
    return out.str();
}

} // namespace orq::render
