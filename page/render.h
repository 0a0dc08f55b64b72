// Headless rendering of a page as the operator display shows it right after
// opening it: the background images, the picture layer, the symbol layer,
// with the status page's layers on top. kovtool render, tests and the
// runtime's image export build on it. Main thread; a QGuiApplication must
// exist (fonts).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

struct TRenderRequest {
  int32_t Page = 1;
  // Zoom in percent for both axes; 0 takes the page's own zoom from its
  // settings file (the alternative zoom when it is the default).
  int32_t ZoomPercent = 0;
  // The fields below serve the image export and printing; their defaults
  // draw the page as above.
  // Zoom of one axis when above 0 (overrides ZoomPercent for that axis).
  int32_t ZoomX = 0, ZoomY = 0;
  // The page point drawn at the image's (0, 0).
  int32_t OriginX = 0, OriginY = 0;
  bool StatusLayer = true;  // the status page's layers on top
  // The zoom the status layer is read at when above 0; otherwise at least
  // the main settings' Zoom.
  int32_t StatusZoomX = 0;
  // Image size in pixels when not empty; else the scroll area at the zoom.
  int32_t Width = 0, Height = 0;
  // Monochrome mode of the drawing context: the background is white.
  bool Monochrome = false;
  // Draw into this image (its size) without clearing it, as on paper where
  // a second copy joins the first; the result's Image stays null.
  QImage* Into = nullptr;
};

struct TRenderResult {
  QImage Image;          // Format_RGB32; null when nothing could be drawn
  int32_t ZoomX = 100, ZoomY = 100;
  int PictureObjects = 0;  // objects of GraphList (page and status layer)
  int SymbolObjects = 0;   // objects of SymList
  int Images = 0;          // background images drawn
};

// Renders page request.Page of the plant whose settings LoadSettings has
// read (OletDir, SCREEN keys, colours and fonts). The page's settings file
// is read on top (its colours and fonts stay in effect afterwards, as after
// opening it), the page is read into lists of its own and drawn through
// DrawContext; the page lists, zoom, origin and target of a page shown are
// put back afterwards.
// The symbols read the word memory in place (WordMem must be set up).
// The image is the display's scroll area: (ScreenWidth + 2) x
// (ScreenHeight + 20) at the zoom.
TRenderResult RenderPage(const TRenderRequest& request);

// Base file name of a page: "SIVU<n>", "STATUS" for page 9999.
std::string PageBaseName(int32_t page);
