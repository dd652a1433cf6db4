#pragma once

// The window's style sheet asks for Arial. Its texts are laid out for
// Arial's metrics, which Liberation Sans (fonts-liberation2) and Arimo share;
// any other font (DejaVu Sans on a bare build machine) is wider or narrower.

#include <QFont>
#include <QFontInfo>
#include <QStringList>

inline const QStringList &arialMetricFamilies()
{
    static const QStringList families{QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("Arimo")};
    return families;
}

// Empty where Arial resolves to a font with its metrics; otherwise the
// reason for a test that depends on them to skip.
inline QByteArray arialMetricsMissing()
{
    const QString family = QFontInfo(QFont(QStringLiteral("Arial"))).family();
    if (arialMetricFamilies().contains(family))
        return {};
    return "Arial resolves to " + family.toUtf8()
        + ", a font without its metrics: install fonts-liberation2";
}
