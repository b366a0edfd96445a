// The main window's accessible interfaces, given through the toolkit's factory of accessible interfaces.
#include "main_window/accessibility.h"

#include <QAccessibleWidget>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace accessibility {

namespace {

// The toolkit's own interface of a list, with the titled frame around it as its label: Qt 6.4 gives the
// frame's label relation to every control in it but a list.
class ListInFrame : public QAccessibleInterface {
 public:
  // Takes both pointers as they are; mainWindowInterfaces makes one only when the toolkit gave an
  // interface and the parent is a group box with a title.
  ListInFrame(QAccessibleInterface* own, QGroupBox* frame) : own_(own), frame_(frame) {}

  // Once the frame is destroyed the label is gone, so the wrapper stops being valid even if the
  // list's own interface still is.
  bool isValid() const override { return own_->isValid() && frame_ != nullptr; }
  QObject* object() const override { return own_->object(); }
  QWindow* window() const override { return own_->window(); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    auto relations = own_->relations(match);
    // The argument is a mask: a caller asking only for other relations gets the toolkit's answer
    // unchanged. In the added pair, Label says what the frame is to the list, not the reverse.
    if ((match & QAccessible::Label) && frame_ != nullptr) {
      relations.append({QAccessible::queryAccessibleInterface(frame_.data()), QAccessible::Label});
    }
    return relations;
  }
  QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
  QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
  QAccessibleInterface* parent() const override { return own_->parent(); }
  QAccessibleInterface* child(int index) const override { return own_->child(index); }
  int childCount() const override { return own_->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override { return own_->indexOfChild(child); }
  QString text(QAccessible::Text t) const override { return own_->text(t); }
  void setText(QAccessible::Text t, const QString& text) override { own_->setText(t, text); }
  QRect rect() const override { return own_->rect(); }
  QAccessible::Role role() const override { return own_->role(); }
  QAccessible::State state() const override { return own_->state(); }
  // Forwarded because the base class answers null, which would hide the special interfaces the
  // list's own one offers, such as its table.
  void* interface_cast(QAccessible::InterfaceType type) override { return own_->interface_cast(type); }

 private:
  QAccessibleInterface* own_;  // the toolkit's, kept in its cache like every interface
  // Becomes null by itself when the frame is destroyed, which isValid and relations test for.
  QPointer<QGroupBox> frame_;
};

// True only during the nested query in mainWindowInterfaces.
bool makingOwnInterface = false;

// The toolkit asks with the object's class name, then with those of its base classes, until a
// factory answers; null leaves the object to the toolkit.
QAccessibleInterface* mainWindowInterfaces(const QString& className, QObject* object) {
  if (object == nullptr || !object->isWidgetType() || makingOwnInterface) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("frmMain")) return new QAccessibleWidget(widget, QAccessible::Window);
  if (className == QLatin1String("QListWidget")) {
    auto* frame = qobject_cast<QGroupBox*>(widget->parentWidget());
    if (frame == nullptr || frame->title().isEmpty()) return nullptr;
    // The query below comes back into this function for the same list. With the flag set that
    // inner call returns null, so the toolkit makes its own interface; without it the two would
    // call each other without end.
    makingOwnInterface = true;
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
    makingOwnInterface = false;
    return own != nullptr ? new ListInFrame(own, frame) : nullptr;
  }
  return nullptr;
}

}  // namespace

void install() {
  // The initialiser runs on the first call only, so a further frmMain, whose constructor calls
  // this too, installs nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(mainWindowInterfaces);
    return true;
  }();
  (void)installed;
}

}  // namespace accessibility
