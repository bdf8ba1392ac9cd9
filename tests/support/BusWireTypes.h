// The automation bus's wire types as an outside client writes them: a
// VARIANT item (qv) and an array bound (iu). Written apart from the
// server's own encoder on purpose, so tests, the fuzz target and the
// benchmark check the wire format independently of it.
#pragma once

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>

namespace ovra::testwire {

struct TWireItem {
  quint16 Vt = 0;
  QDBusVariant Value;
};

struct TWireBound {
  int Lower = 0;
  uint Count = 0;
};

inline QDBusArgument& operator<<(QDBusArgument& a, const TWireItem& i) {
  a.beginStructure();
  a << i.Vt << i.Value;
  a.endStructure();
  return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, TWireItem& i) {
  a.beginStructure();
  a >> i.Vt >> i.Value;
  a.endStructure();
  return a;
}
inline QDBusArgument& operator<<(QDBusArgument& a, const TWireBound& b) {
  a.beginStructure();
  a << b.Lower << b.Count;
  a.endStructure();
  return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, TWireBound& b) {
  a.beginStructure();
  a >> b.Lower >> b.Count;
  a.endStructure();
  return a;
}

// Registers the items, the bounds and their lists with Qt D-Bus.
inline void RegisterWireTypes() {
  qDBusRegisterMetaType<TWireItem>();
  qDBusRegisterMetaType<QList<TWireItem>>();
  qDBusRegisterMetaType<TWireBound>();
  qDBusRegisterMetaType<QList<TWireBound>>();
}

}  // namespace ovra::testwire

Q_DECLARE_METATYPE(ovra::testwire::TWireItem)
Q_DECLARE_METATYPE(ovra::testwire::TWireBound)
