import QtQuick
Item { width: 110; height: 44 }
