// The main window's own texts: its frames, labels and button say exactly these, and the widest details its
// mode list can show, which the window and the mode list fit the details label to.
#pragma once

namespace texts {

inline constexpr const char* kFrame1 = "Display Mode";
inline constexpr const char* kModeListNote =
    "This list shows all the available resolutions that can be used by DirectDraw. Note, this list will differ "
    "from computer to computer. It is important to check if the end-user's computer supports the resolution that "
    "you want. Note, The users monitor may not support all the resolutions. This list is just an indication of "
    "the video cards capabilities";
inline constexpr const char* kModeDetails = "Selected Display Mode Details appear here...";
// The widest and tallest the mode's details get in a list of up to 99 modes, which their label's font is
// fitted to: their four lines (the empty line after the last one's line break shows nothing, and need not
// fit). A longer list fits the label again to its own largest index.
inline constexpr int kModesOfTheWidestDetails = 99;
inline constexpr const char* kWidestModeDetails =
    "Display Mode index = 99\n   Height = 9999\n   Width = 9999\n   Colour Depth = 32";
inline constexpr const char* kFrame2 = "Other Details";
inline constexpr const char* kCapabilitiesNote =
    "This section lists the other capabilities the current computer has. This is particularly important if you "
    "start using any of the *clever* stuff, stuff that only certain computers can do.";
inline constexpr const char* kCommand1 = "Run A Test DirectDraw Application in the selected Display Mode";

}  // namespace texts
