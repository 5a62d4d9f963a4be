#pragma once

#include "TemporaryHome.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace plinkrow::test
{
/** The standalone app's settings file ("Plinkrow.settings") in a temporary home's config
    folder, as the app opens it. */
inline std::unique_ptr<juce::PropertiesFile> makeAppSettings(const TemporaryHome& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Plinkrow";
    options.filenameSuffix = ".settings";
    options.folderName = juce::String(home.configHome().string());
    return std::make_unique<juce::PropertiesFile>(options);
}
} // namespace plinkrow::test
