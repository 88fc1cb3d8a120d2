#pragma once
// The animated picture control: plays a GIF (or any animation Qt reads) centred on a background
// colour. It draws nothing until an animation is loaded, so a missing file leaves the control
// blank. Frames advance on the user-interface thread's event loop: while that thread is busy
// the picture holds its current frame.
//
// A screen reader sees it as an animation; its owner gives it an accessible name.

#include <QColor>
#include <QLabel>
#include <memory>

class QMovie;

class CPictureEx : public QLabel {
    Q_OBJECT
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    // Reads the animation from a file, relative to the current directory; a Windows-style path
    // ("Images\loader.gif") is accepted. False when it cannot be read: the control stays blank.
    // The first frame shows until Start().
    bool Load(const QString& path);
    void UnLoad();

    void SetBkColor(const QColor& color);

    // Plays the animation from its current frame, looping as the file says; false when nothing
    // is loaded.
    bool Start();
    // Holds the current frame.
    void Stop();
    bool IsPlaying() const;

private:
    std::unique_ptr<QMovie> movie_;
    QColor background_ = Qt::white;
};
