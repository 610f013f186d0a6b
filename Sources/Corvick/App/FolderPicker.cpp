// The desktop's folder chooser.
#include "Corvick/App/FolderPicker.hpp"

#include <QDir>
#include <QFileDialog>

namespace Corvick {

void pickFolder(std::function<void(const QString &)> chosen)
{
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Choose a folder"), QDir::homePath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString &folder) { chosen(folder); });
    dialog->open();
}

} // namespace Corvick
