import QtQuick
Item { width: 480; height: 290 }
