# Capture: cameras and microphones from Qt Multimedia, synthetic ones for
# machines without devices, the device list, and the preview item.
target_sources(platform PRIVATE
    media/MediaClock.h media/MediaClock.cpp
    media/Source.h media/Source.cpp
    media/Camera.h media/Camera.cpp
    media/SyntheticCamera.h media/SyntheticCamera.cpp
    media/QtCamera.h media/QtCamera.cpp
    media/Microphone.h media/Microphone.cpp
    media/SyntheticMicrophone.h media/SyntheticMicrophone.cpp
    media/QtMicrophone.h media/QtMicrophone.cpp
    media/Devices.h media/Devices.cpp
    media/FramePlanes.h media/FramePlanes.cpp
    media/PictureScaler.h media/PictureScaler.cpp
    media/PreviewNode.h media/PreviewNode.cpp
    media/VideoSurface.h media/VideoSurface.cpp
)
