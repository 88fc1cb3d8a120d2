#pragma once
// Screen-reader and UI-automation view of the custom-drawn controls: each exposes the text it
// paints and the role a stock control of its kind has. The picture button is a QAbstractButton
// and is served by Qt's own button interface; the frames and labels by interfaces installed
// here once per process. Controls without visible text get their name from their owner through
// setAccessibleName, which always wins over the painted text.

class QObject;

namespace controls {

// Installs the interfaces of CJpegFrame, CTransparentStatic and CTransparentStatic2; the
// controls' constructors call it, later calls do nothing.
void InstallAccessibilityFactory();

// Tells assistive technology that the name of `object` (the text it shows) changed.
void NotifyAccessibleNameChanged(QObject* object);

} // namespace controls
