// Parameters as a user names and types them: titles matched without regard to case, the nearest
// titles for a name that matches none, the forms of value text the controller accepts, and the
// listing of every parameter.
#pragma once

#include <string>
#include <vector>

#include "plugin_session.h"

namespace orq::render {

// Up to count titles closest to text (edit distance without regard to case, titles that contain
// the text first).
std::vector<std::string> nearestTitles(const PluginSession& session, const std::string& text, std::size_t count);

// One line describing what the controller accepts for the parameter, with examples it accepts.
std::string acceptedForms(const PluginSession& session, const ParameterInfo& parameter);

// Applies one "Title=text" setting; throws RenderError (kExitUsage) with the nearest titles or the
// accepted forms.
void applySetting(PluginSession& session, const std::string& setting);

// The listing of --list: title, range, default and choices of every parameter.
std::string parameterListing(const PluginSession& session);
std::string parameterListingJson(const PluginSession& session); // --list --json

} // namespace orq::render
