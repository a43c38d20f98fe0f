// The layout is in pixels at 96 dpi; on other screens it scales, text included. Every layer
// that draws sizes its windows through this one factor.
#pragma once

// The factor for the primary screen: 1.0 at 96 dpi, 1.5 at 144 dpi.
double ScreenScale();
// `pixels` at 96 dpi on the screen in use, rounded.
int Scaled(int pixels);
