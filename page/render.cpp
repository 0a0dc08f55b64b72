/*
 * Draws one page into an image by borrowing the program's global state for the length of a single
 * call. RenderPage reads the page's settings, fixes the zoom, sizes the image, loads the picture
 * and symbol lists and then draws through DrawContext. The order matters: the zoom must stand
 * before the image is sized and the objects are loaded. Hooks, zoom, lists and drawing context are
 * saved just before they are changed and put back by hand, so a new exit must restore whatever has
 * been changed up to that point.
 */
#include "page/render.h"

#include <memory>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/images.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/symbols.h"

namespace {

constexpr int32_t kStatusPage = 9999;
// Bounds only images created here, not one passed in Into. A 1002 pixel wide area passes at 1600 %
// (16032) and is refused at 1700 % (17034).
constexpr int32_t kMaxImageSide = 16384;  // pixels; a larger zoomed page is refused

}  // namespace

std::string PageBaseName(int32_t page) { return page == kStatusPage ? "STATUS" : "SIVU" + std::to_string(page); }

TRenderResult RenderPage(const TRenderRequest& request) {
  TRenderResult result;
  const int32_t n = request.Page;

  // The page's settings file: view settings, its own colours and fonts.
  // Images are read below, once the zoom is known.
  const TPageSettingsHooks savedHooks = PageSettingsHooks;
  // Filled by the ReadImageList hook, which captures it by reference; the saved hooks must
  // therefore return before this function ends.
  std::string pageIni;
  PageSettingsHooks = TPageSettingsHooks{};
  PageSettingsHooks.ZoomHeld = [&request] { return request.ZoomPercent > 0; };
  PageSettingsHooks.ReadImageList = [&pageIni](const std::string& ini) { pageIni = ini; };
  PageSettingsHooks.ReadColoursAndFonts = [](bool mainFile, const std::string& ini, bool) {
    ReadColoursAndFonts(mainFile, ini);
  };
  LoadPageSettings(n);
  PageSettingsHooks = savedHooks;
  // Falls back to the conventional name when the hook was not called or gave an empty one.
  if (pageIni.empty()) pageIni = Vakiot.OletDir + PageBaseName(n) + ".INI";

  const int32_t savedZoomX = DrawContext.ZoomX, savedZoomY = DrawContext.ZoomY;
  const int32_t savedOriginX = DrawContext.OriginX, savedOriginY = DrawContext.OriginY;
  const auto restoreZoom = [=] {
    DrawContext.ZoomX = savedZoomX;
    DrawContext.ZoomY = savedZoomY;
    DrawContext.OriginX = savedOriginX;
    DrawContext.OriginY = savedOriginY;
  };
  if (request.ZoomPercent > 0) {
    DrawContext.ZoomX = DrawContext.ZoomY = request.ZoomPercent;
  } else if (request.ZoomX > 0 && request.ZoomY > 0) {
    DrawContext.ZoomX = request.ZoomX;
    DrawContext.ZoomY = request.ZoomY;
  } else {
    const bool alt = AltZoom && DefZoom > 0;
    DrawContext.ZoomX = alt ? PageZoomX2 : PageZoomX;
    DrawContext.ZoomY = alt ? PageZoomY2 : PageZoomY;
    // An axis without a positive zoom in the settings is drawn at 100 %, which also keeps the
    // image size above zero.
    if (DrawContext.ZoomX <= 0) DrawContext.ZoomX = 100;
    if (DrawContext.ZoomY <= 0) DrawContext.ZoomY = 100;
  }
  // Each axis is overridden by itself: ZoomPercent 150 with ZoomY 80 gives 150 by 80.
  if (request.ZoomX > 0) DrawContext.ZoomX = request.ZoomX;
  if (request.ZoomY > 0) DrawContext.ZoomY = request.ZoomY;
  DrawContext.OriginX = request.OriginX;
  DrawContext.OriginY = request.OriginY;
  result.ZoomX = DrawContext.ZoomX;
  result.ZoomY = DrawContext.ZoomY;

  // With ScreenWidth 1000 and zoom 150 the width is 1002 * 150 / 100 = 1503.
  int32_t width = MulDiv(Vakiot.ScreenWidth + 2, DrawContext.ZoomX, 100);
  int32_t height = MulDiv(Vakiot.ScreenHeight + 20, DrawContext.ZoomY, 100);
  if (request.Width > 0 && request.Height > 0) {
    width = request.Width;
    height = request.Height;
  }
  QImage ownImage;
  if (!request.Into && width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide)
    ownImage = QImage(width, height, QImage::Format_RGB32);
  QImage& image = request.Into ? *request.Into : ownImage;
  // Also taken when Into points to a null image. Only the zoom and origin need restoring here, as
  // the lists and the other context fields are still untouched.
  if (image.isNull()) {
    restoreZoom();
    return result;
  }
  const bool savedMonochrome = DrawContext.MonochromeMode;
  const bool savedPrinting = DrawContext.PrintingMode;
  DrawContext.MonochromeMode = request.Monochrome;
  // A second copy on the same paper keeps what is drawn already.
  DrawContext.PrintingMode = request.Into != nullptr;
  if (!request.Into) image.fill(request.Monochrome ? qRgb(255, 255, 255) : BackgroundColour);

  // The page lists of a page shown stay as they are: this page is read into
  // lists of its own, which take the global places only while it is drawn.
  TKovList* const shownGraph = GraphList;
  TKovList* const shownSym = SymList;
  // Copies, because clearing and loading below change the global vectors; their pointers stay
  // valid since the shown SymList is kept alive.
  const std::vector<TGraphSym*> shownClickable = ClickableList, shownClickBlock = ClickBlockList;
  // Must be null before loading: a load with clear set destroys the list it is handed, which would
  // be the shown page.
  GraphList = nullptr;
  SymList = nullptr;
  RegisterSymbolClasses();
  ClearClickLists();
  LoadObjectFile(true, Vakiot.OletDir + PageBaseName(n) + ".GRF", GraphList);
  LoadObjectFile(true, Vakiot.OletDir + PageBaseName(n) + ".SMB", SymList);
  if (n != kStatusPage && request.StatusLayer) {
    // The status layer is read at least at the main settings' zoom (at the
    // print zoom while printing).
    const int32_t keptZoomX = DrawContext.ZoomX;
    // With Vakiot.Zoom 100 and a page at 50, the status layer is read at ZoomX 100 and drawn at
    // 50. ZoomY is not raised.
    if (request.StatusZoomX > 0)
      DrawContext.ZoomX = request.StatusZoomX;
    else if (DrawContext.ZoomX < Vakiot.Zoom)
      DrawContext.ZoomX = Vakiot.Zoom;
    // Appends, so status objects follow the page's own in the same lists and are included in the
    // counts below.
    LoadObjectFile(false, Vakiot.OletDir + "STATUS.GRF", GraphList);
    LoadObjectFile(false, Vakiot.OletDir + "STATUS.SMB", SymList);
    DrawContext.ZoomX = keptZoomX;
  }
  result.PictureObjects = GraphList ? GraphList->Count() : 0;
  result.SymbolObjects = SymList ? SymList->Count() : 0;

  const auto images = std::make_unique<TKovImageList>(pageIni, Vakiot.OletDir, n);
  result.Images = images->Count();

  // Draw as a page opening does: clear and images, pictures, symbols.
  TKovImageList* const savedImages = DrawContext.Images;
  QImage* const savedWindow = DrawContext.WindowImage();
  const int32_t savedScrollX = DrawContext.ScrollX, savedScrollY = DrawContext.ScrollY;
  const bool savedPalette = DrawContext.ToolPaletteShown;
  DrawContext.ScrollX = DrawContext.ScrollY = 0;
  DrawContext.ToolPaletteShown = false;
  // A borrowed pointer; it is replaced before the image list goes out of scope.
  DrawContext.Images = images.get();
  DrawContext.SetWindowTarget(&image);
  DrawContext.Prepared = false;
  DrawContext.BeginDraw();
  if (GraphList) GraphList->DrawAll(kOwnColour, kOwnColour, true);
  DrawSymbolLayer(SymList);
  DrawContext.EndDraw();
  DrawContext.ReleaseTarget();

  DrawContext.Images = savedImages;
  DrawContext.ScrollX = savedScrollX;
  DrawContext.ScrollY = savedScrollY;
  DrawContext.ToolPaletteShown = savedPalette;
  DrawContext.SetWindowTarget(savedWindow);
  DrawContext.Prepared = false;
  DrawContext.MonochromeMode = savedMonochrome;
  DrawContext.PrintingMode = savedPrinting;
  restoreZoom();
  // Frees only this page's lists. The click lists still point at the deleted symbols until they
  // are reassigned below, so nothing may use them in between.
  delete GraphList;
  delete SymList;
  GraphList = shownGraph;
  SymList = shownSym;
  ClickableList = shownClickable;
  ClickBlockList = shownClickBlock;

  if (!request.Into) result.Image = image;
  return result;
}
