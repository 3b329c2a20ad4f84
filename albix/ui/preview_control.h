#pragma once
// The movie preview as the windows and jobs use it. The SWF player widget implements it; until
// it is plugged in, a placeholder keeps the state and shows the movie's name.

#include <QWidget>
#include <string>

namespace albix::ui {

class PreviewControl {
public:
    virtual ~PreviewControl() = default;
    // Writing "STOP" drops the shown movie and lets go of its file; reading gives the path
    // exactly as written ("" when none).
    virtual std::string Movie() const = 0;
    virtual void setMovie(const std::string& path) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual int FrameNum() const = 0;
    virtual void setFrameNum(int frame) = 0;
    virtual int CurrentFrame() const = 0;
    virtual int TotalFrames() const = 0;
    virtual bool Playing() const = 0;
    virtual QWidget* widget() = 0;
};

class PlaceholderPreview : public QWidget, public PreviewControl {
public:
    explicit PlaceholderPreview(QWidget* parent = nullptr);
    std::string Movie() const override { return movie_; }
    void setMovie(const std::string& path) override;
    void Play() override {
        playing_ = !movie_.empty();
        update();
    }
    void Stop() override {
        playing_ = false;
        update();
    }
    int FrameNum() const override { return frame_; }
    void setFrameNum(int frame) override {
        frame_ = frame < 0 ? 0 : frame;
        update();
    }
    int CurrentFrame() const override { return frame_; }
    int TotalFrames() const override { return 0; }
    bool Playing() const override { return playing_; }
    QWidget* widget() override { return this; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string movie_;
    bool playing_ = false;
    int frame_ = 0;
};

}  // namespace albix::ui
