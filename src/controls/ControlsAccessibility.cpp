/*
 * Gives the custom-drawn frames and labels an accessible role, name and state, and clickable
 * labels a press action. Once InstallAccessibilityFactory has registered ControlsFactory, Qt asks
 * it for an interface by class name and gets a FrameAccessible or a LabelAccessible. These keep no
 * copy of text or state but read the widget at each query, so after a text change
 * NotifyAccessibleNameChanged only has to tell clients that the name is different.
 */
#include "controls/ControlsAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include "controls/JpegFrame.h"
#include "controls/StaticText.h"
#include "controls/TransparentStatic.h"
#include "controls/TransparentStatic2.h"

namespace controls {

namespace {

// An image frame: static text with its painted text, or a graphic when it shows only a picture.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(CJpegFrame* frame) : QAccessibleWidget(frame, QAccessible::StaticText) {}

    // The cast holds because the constructor accepts nothing but a CJpegFrame.
    CJpegFrame* frame() const { return static_cast<CJpegFrame*>(widget()); }

    QAccessible::Role role() const override {
        const CJpegFrame* f = frame();
        // Text wins over a picture. Text made only of blanks still counts as text here, although
        // the name below is trimmed to nothing.
        return f->hadler.text.isEmpty() && f->hadler.HasPicture() ? QAccessible::Graphic
                                                                  : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? frame()->hadler.text.trimmed() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// A transparent label: static text with the text it shows; a clickable one is a link with a
// press action.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QLabel* label() const { return static_cast<QLabel*>(widget()); }

    bool clickable() const {
        // The cast gives null for a CTransparentStatic, so such a label is plain text. Role, state
        // and actions all ask this again, which keeps them in step when clickability changes.
        auto* second = qobject_cast<CTransparentStatic2*>(widget());
        return second != nullptr && second->IsClickable();
    }

    QAccessible::Role role() const override {
        return clickable() ? QAccessible::Link : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? DisplayText(label()->text()).trimmed() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        if (clickable()) {
            s.linked = true;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (clickable()) {
            // Put first, so that press comes before the actions the base class offers.
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& action) override {
        // Clickability is checked again because a client may act on a list of actions it fetched
        // earlier. It also proves the type for the cast below.
        if (action == pressAction() && clickable()) {
            static_cast<CTransparentStatic2*>(widget())->Click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt calls this with the object's class name and then those of its base classes, so a subclass
// without an interface of its own is served too. A null result lets Qt go on looking; a returned
// interface belongs to Qt.
QAccessibleInterface* ControlsFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("CJpegFrame")) {
        return new FrameAccessible(static_cast<CJpegFrame*>(object));
    }
    if (className == QLatin1String("CTransparentStatic") ||
        className == QLatin1String("CTransparentStatic2")) {
        return new LabelAccessible(static_cast<QLabel*>(object));
    }
    return nullptr;
}

} // namespace

void InstallAccessibilityFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&ControlsFactory);
        return true;
    }();
    (void)installed;
}

void NotifyAccessibleNameChanged(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // While the owner has set a name, the painted text is not the accessible name, so a change of
    // it is not announced.
    if (widget == nullptr || !widget->accessibleName().isEmpty()) {
        return;
    }
    QAccessibleEvent event(object, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace controls
