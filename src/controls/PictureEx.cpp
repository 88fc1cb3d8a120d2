/*
 * Owns one QMovie at a time and lends it to the QLabel base, which draws its frames. Load replaces
 * the movie, and Start and Stop then switch it between running and paused.
 */
#include "controls/PictureEx.h"

#include <QMovie>

CPictureEx::CPictureEx(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    SetBkColor(background_);
}

CPictureEx::~CPictureEx() {
    // movie_ is destroyed before the QLabel base, so the label must let go of it first.
    setMovie(nullptr);
}

bool CPictureEx::Load(const QString& path) {
    UnLoad();
    QString hostPath = path;
    hostPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    auto movie = std::make_unique<QMovie>(hostPath);
    // Decoding frame 0 here also refuses a file whose format is recognised but whose first picture
    // is not readable.
    if (!movie->isValid() || !movie->jumpToFrame(0)) {
        return false;
    }
    movie->setCacheMode(QMovie::CacheAll);
    movie_ = std::move(movie);
    setMovie(movie_.get());
    setAutoFillBackground(true);
    update();
    return true;
}

void CPictureEx::UnLoad() {
    if (!movie_) {
        return;
    }
    movie_->stop();
    setMovie(nullptr);
    movie_.reset();
    setAutoFillBackground(false);
    update();
}

void CPictureEx::SetBkColor(const QColor& color) {
    background_ = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
    update();
}

bool CPictureEx::Start() {
    if (!movie_) {
        return false;
    }
    // A paused movie is resumed, which keeps its frame; start() is for one not yet running.
    if (movie_->state() == QMovie::Paused) {
        movie_->setPaused(false);
    } else if (movie_->state() == QMovie::NotRunning) {
        movie_->start();
    }
    return true;
}

void CPictureEx::Stop() {
    if (movie_ && movie_->state() == QMovie::Running) {
        movie_->setPaused(true);
    }
}

bool CPictureEx::IsPlaying() const {
    return movie_ && movie_->state() == QMovie::Running;
}
