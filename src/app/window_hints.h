// Window hints shared by the two progress windows.
#pragma once

#include <Qt>

// A title bar with minimise and maximise buttons and no close button.
constexpr Qt::WindowFlags kProgressWindowHints = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
