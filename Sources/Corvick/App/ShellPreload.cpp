#include "Corvick/App/ShellPreload.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Corvick {

ShellPreload::ShellPreload()
    : m_engine(std::make_unique<QQmlEngine>())
{
    addImportPath(*m_engine);
    m_component = std::make_unique<QQmlComponent>(m_engine.get(), shellSource(), QQmlComponent::Asynchronous);
}

ShellPreload::~ShellPreload() = default;

void ShellPreload::readAhead(const QUrl &source)
{
    if (source.isValid())
        m_later.push_back(std::make_unique<QQmlComponent>(m_engine.get(), source, QQmlComponent::Asynchronous));
}

QUrl ShellPreload::shellSource()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml"));
}

QList<QUrl> ShellPreload::heldPieces()
{
    return {QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/PaletteSheet.qml")),
            QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Kit/SparkleLoader.qml"))};
}

void ShellPreload::addImportPath(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace Corvick
