#pragma once
// A horizontal percentage bar, 0 to 100: the filled part in the bar colour, the percentage
// centred on it. Values outside the range are shown as the nearest bound.

#include <QColor>
#include <QWidget>

namespace verup::ui {

class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    void setProgress(int value);
    int progress() const { return progress_; }  // always within 0..100
    QString text() const;                        // "45%"

    void setBarColor(const QColor& c) { bar_ = c; update(); }
    QColor barColor() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int progress_ = 0;
    QColor bar_{0, 0, 128};  // navy
};

}  // namespace verup::ui
