// The mode catalogue's texts and table entries, apart from the window that shows them.
#pragma once

#include <QString>

#include "display_driver/directdraw.h"
#include "main_window/display_mode_entry.h"

namespace catalogue {

// "800x600 16bpp": width, height and RGB bit count of a mode.
QString entryText(const dd::DDSURFACEDESC2& desc);

// The table entry of a mode; throws when the bit count does not fit a colour depth (0 to 255).
DisplayModeEntry entryOf(const dd::DDSURFACEDESC2& desc);

// The details of table entry k, each line ended by CR.
QString detailsText(int k, const DisplayModeEntry& entry);

// The same text with CR turned into the line breaks a Qt label shows.
QString asLabelText(const QString& text);

}  // namespace catalogue
