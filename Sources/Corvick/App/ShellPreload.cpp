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

QUrl ShellPreload::shellSource()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Shell/ShellView.qml"));
}

void ShellPreload::addImportPath(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace Corvick
