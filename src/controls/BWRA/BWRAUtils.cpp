/*
 * Shrinks a window that is too large for the primary screen and centres it again. checkForScaling
 * compares the window's outer size with the screen and, when either dimension is too large, hands
 * one factor per dimension to doScaling, which resizes the window and its direct children. Both
 * read the screen through PrimaryScreenGeometry, so a provider that has been set governs the fit
 * test and the centring alike. ConnectDisplayChange does no scaling itself; it runs the handler it
 * was given. An exception inside either scaling function is logged and turned into the result 0.
 */
#include "controls/BWRA/BWRAUtils.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "logging/LogWrapper.h"

namespace bwra {

namespace {

constexpr const wchar_t* kSource = L"BWRA\\BWRAUtils";
constexpr int kMargin = 10;

// Returns a reference, so that the setter replaces the very object PrimaryScreenGeometry tests.
// Being a local static, it is built on first use, whatever the order of static initialisation.
std::function<ScreenGeometry()>& Provider() {
    static std::function<ScreenGeometry()> provider;
    return provider;
}

// The window's rectangle in screen coordinates, border included.
QRect WindowRect(const QWidget* window) {
    if (window->isWindow()) {
        return window->frameGeometry();
    }
    // A child's own geometry is relative to its parent, so its corner has to be mapped to the
    // screen.
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Centres the window over its parent (a child window within its parent, a top-level window over
// the window it belongs to) or, without one, on the screen's work area.
void CentreWindow(QWidget* window) {
    // move() places a top-level window by its frame in screen coordinates and a child in its
    // parent's coordinates; frame and area are therefore both taken in the matching system.
    const QRect frame = window->isWindow() ? window->frameGeometry() : window->geometry();
    QRect area;
    QWidget* parent = window->parentWidget();
    if (!window->isWindow() && parent != nullptr) {
        area = parent->rect();
    } else if (parent != nullptr && parent->window()->isVisible()) {
        // A hidden parent window is no anchor; the window then goes to the screen's work area.
        area = parent->window()->frameGeometry();
    } else {
        area = PrimaryScreenGeometry().workArea;
    }
    // Without a screen the work area is an empty rectangle, and the window stays where it is.
    if (!area.isValid()) {
        return;
    }
    // An 800-pixel frame in an area 1024 wide starting at 0 lands at 112; one wider than the area
    // gets a negative offset and overhangs both sides equally.
    window->move(area.left() + (area.width() - frame.width()) / 2,
                 area.top() + (area.height() - frame.height()) / 2);
}

// The cast drops the fraction towards zero, so 767.9 becomes 767 and a scaled size is not rounded
// up.
int Truncate(float value) {
    return static_cast<int>(value);
}

} // namespace

ScreenGeometry PrimaryScreenGeometry() {
    if (const auto& provider = Provider()) {
        return provider();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        // Empty rectangles have width and height 0, which checkForScaling reports as invalid
        // parameters.
        return {};
    }
    return {screen->geometry(), screen->availableGeometry()};
}

void SetScreenGeometryProvider(std::function<ScreenGeometry()> provider) {
    Provider() = std::move(provider);
}

void ConnectDisplayChange(QWidget* window, std::function<void()> handler) {
    if (window == nullptr || !handler) {
        return;
    }
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    // One handler object is shared by all the connections made below, including those for screens
    // that are added later.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto watchScreen = [window, shared](QScreen* screen) {
        if (screen == nullptr) {
            return;
        }
        // With the window as context object, Qt drops the connection when the window is destroyed.
        // The primary screen is compared when the signal arrives, not when connecting, because
        // another screen may have become primary since.
        QObject::connect(screen, &QScreen::geometryChanged, window, [screen, shared] {
            if (screen == QGuiApplication::primaryScreen()) {
                (*shared)();
            }
        });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(app, &QGuiApplication::screenAdded, window, watchScreen);
    // A new primary screen may differ in size without any geometryChanged signal, so the change
    // itself also runs the handler.
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, window, [shared] { (*shared)(); });
}

} // namespace bwra

int checkForScaling(QWidget* window) {
    using bwra::kMargin;
    using bwra::kSource;
    try {
        if (window == nullptr) {
            LogInfo(L"[%s::checkForScaling() %d] checkForScaling Failed. Remarks - Invalid Parent Window",
                    kSource, __LINE__);
            return 0;
        }
        const QRect rect = bwra::WindowRect(window);
        const int width = rect.width();
        const int height = rect.height();
        const QRect screen = bwra::PrimaryScreenGeometry().screen;
        const int screenWidth = screen.width();
        const int screenHeight = screen.height();
        if (screenHeight <= 0 || screenWidth <= 0 || width <= 0 || height <= 0) {
            LogInfo(L"[%s::checkForScaling() %d] checkForScaling Failed. Remarks - Invalid parameters. "
                    L"ScreenWidth "
                    L"%d, ScreenHeight %d, WindowWidth %d, WindowHeight %d",
                    kSource, __LINE__, screenWidth, screenHeight, width, height);
            return 0;
        }
        LogInfo(L"[%s::checkForScaling() %d] Checking if scaling is required. Remarks - Current Screen "
                L"Resolution "
                L"%dx%d, Current Window Size %dx%d",
                kSource, __LINE__, screenWidth, screenHeight, width, height);
        // The margin counts once per dimension: on a screen 1024 wide a window of 1014 still fits,
        // one of 1015 does not.
        const int paddedWidth = width + kMargin;
        const int paddedHeight = height + kMargin;
        if (paddedWidth <= screenWidth && paddedHeight <= screenHeight) {
            LogInfo(L"[%s::checkForScaling() %d] Check for scaling is done. Remarks - No Scaling is Required",
                    kSource, __LINE__);
            return 1;
        }
        // The expression equals screen size divided by padded size. A window 1270 wide is padded
        // to 1280; on a 1024 screen that gives 1 - 256/1280 = 0.8 and a new width of 1016. A
        // dimension that already fits would come out above 1, so the cap at 1 keeps it from
        // growing.
        const float fx = std::min(1.0f, 1.0f - static_cast<float>(paddedWidth - screenWidth) /
                                                   static_cast<float>(paddedWidth));
        const float fy = std::min(1.0f, 1.0f - static_cast<float>(paddedHeight - screenHeight) /
                                                   static_cast<float>(paddedHeight));
        return doScaling(window, fx, fy);
    } catch (const std::exception& e) {
        LogInfo(L"[%s %d]>std Exception caught (%S)", kSource, __LINE__, e.what());
    } catch (...) {
        LogInfo(L"[%s %d]>Def Exception caught", kSource, __LINE__);
    }
    return 0;
}

int doScaling(QWidget* window, float fx, float fy) {
    using bwra::kSource;
    using bwra::Truncate;
    try {
        // A missing window gets an empty rectangle, so the sizes below come out as 0 and the
        // failure message still has values to print.
        const QRect rect = window != nullptr ? bwra::WindowRect(window) : QRect();
        const int width = Truncate(static_cast<float>(rect.width()) * fx);
        const int height = Truncate(static_cast<float>(rect.height()) * fy);
        const int x = Truncate(static_cast<float>(rect.left()) * fx);
        const int y = Truncate(static_cast<float>(rect.top()) * fy);
        if (window == nullptr || width <= 0 || height <= 0) {
            LogInfo(L"[%s::doScaling() %d] doScaling Failed. Remarks - Invalid Parameters. WindowWidth %d, "
                    L"WindowHeight %d",
                    kSource, __LINE__, width, height);
            return 0;
        }
        const QRect screen = bwra::PrimaryScreenGeometry().screen;
        LogInfo(L"[%s::doScaling() %d] Scaling is required. Remarks - Current Screen Resolution %dx%d, "
                L"Scaled Window "
                L"Size %dx%d",
                kSource, __LINE__, screen.width(), screen.height(), width, height);

        // The window: its outer rectangle becomes (x, y, width, height).
        const QSize border = rect.size() - window->size();
        // This position lasts only when CentreWindow finds no valid area; otherwise it is replaced
        // below.
        window->move(x, y);
        // resize() sets the size without the frame, so the border is taken off first: with a
        // border 16 wide, an outer width of 1016 becomes resize(1000). The minimum of 1 covers a
        // border larger than the scaled size.
        window->resize(std::max(1, width - border.width()), std::max(1, height - border.height()));

        // Its direct children, each scaled in the window's client coordinates.
        for (QObject* object : window->children()) {
            // children() also holds layouts and other objects that are not widgets, and may hold
            // dialogs, which are windows with a position of their own; both are skipped.
            auto* child = qobject_cast<QWidget*>(object);
            if (child == nullptr || child->isWindow()) {
                continue;
            }
            const QRect g = child->geometry();
            // Only this level is resized here. Position and size are truncated separately, so
            // neighbours that touched can end up a pixel apart.
            child->setGeometry(
                Truncate(static_cast<float>(g.left()) * fx), Truncate(static_cast<float>(g.top()) * fy),
                Truncate(static_cast<float>(g.width()) * fx), Truncate(static_cast<float>(g.height()) * fy));
        }
        window->update();
        // Centring has to follow the resize, because it works from the window's current frame
        // size.
        bwra::CentreWindow(window);
        LogInfo(L"[%s::doScaling() %d] Scaling of window is done Successfully.", kSource, __LINE__);
        return 1;
    } catch (const std::exception& e) {
        LogInfo(L"[%s %d]>std Exception caught (%S)", kSource, __LINE__, e.what());
    } catch (...) {
        LogInfo(L"[%s %d]>Default Exception caught", kSource, __LINE__);
    }
    return 0;
}
