// Library groups and vendor SDK tables: file names in load order, as the Windows build named them.
#include "LibraryTables.h"

namespace libtables {

const std::vector<GroupRow>& Groups()
{
    static const std::vector<GroupRow> rows = {
        {"ACE648", {"ACE648.dll"}},
        {"ice371", {"bzip2.dll", "ice37.dll"}},
        {"ice373", {"bzip2.dll", "ice37.dll"}},
        {"ice351", {"bzip2.dll", "ice37.dll"}},
        {"boost168", {"boost_system-vc140-mt-x32-1_68.dll", "boost_thread-vc140-mt-x32-1_68.dll", "boost_regex-vc140-mt-x32-1_68.dll", "boost_locale-vc140-mt-x32-1_68.dll", "boost_filesystem-vc140-mt-x32-1_68.dll"}},
        {"libcurl748", {"libcurl.dll"}},
        {"jsoncpp183", {"lib_json.dll"}},
        {"cpprestsdk210", {"cpprest140_2_10.dll"}},
        {"mysqlpp324", {"mysqlpp.dll"}},
        {"libmysql80", {"libmysql.dll"}},
        {"libpqxx631", {"pqxx.dll"}},
        {"postgresql11", {"libeay32.dll", "ssleay32.dll", "libwinpthread-1.dll", "libiconv-2.dll", "libintl-9.dll", "libpq.dll"}},
        {"ffmpeg34", {"avutil-55.dll", "postproc-54.dll", "swresample-2.dll", "swscale-4.dll", "avresample-3.dll", "avcodec-57.dll", "avformat-57.dll", "avfilter-6.dll", "avdevice-57.dll"}},
        {"ffmpeg42", {"avutil-56.dll", "postproc-55.dll", "swresample-3.dll", "swscale-5.dll", "avresample-3.dll", "avcodec-58.dll", "avformat-58.dll", "avfilter-7.dll", "avdevice-58.dll"}},
        {"freetype210", {"freetype.dll"}},
        {"opencv2413", {"opencv_core2413.dll", "opencv_imgproc2413.dll", "opencv_highgui2413.dll", "opencv_ml2413.dll", "opencv_objdetect2413.dll", "opencv_flann2413.dll", "opencv_features2d2413.dll", "opencv_ocl2413.dll", "opencv_nonfree2413.dll", "opencv_calib3d2413.dll", "opencv_video2413.dll", "opencv_gpu2413.dll", "opencv_stitching2413.dll"}},
        {"openssl-1.0.2o", {"libeay32.dll", "ssleay32.dll"}},
        {"GmSSL11", {"libcrypto-1_1-x64.dll", "libssl-1_1-x64.dll"}},
        {"eXosip2-3.6", {"osipparser2-3.6.dll", "osip2-3.6.dll", "eXosip2-3.6.dll"}},
        {"eXosip2-5.1", {"cares.dll", "osipparser2.dll", "osip2.dll", "eXosip2.dll"}},
        {"jrtplib311", {"jrtplib.dll"}},
        {"portaudio19", {"portaudio19.dll"}},
    };
    return rows;
}

const std::vector<VendorRow>& DecodeRows()
{
    static const std::vector<VendorRow> rows = {
        {"hik_vie", {"\\VIE_DLL.dll"}, true, false},
        {"decode_hik", {"\\PlayCtrl.dll"}, false, false},
        {"decode_hikplatformV12", {"\\Platform.dll", "\\PlayCtrl.dll", "\\HikSDK.dll"}, false, false},
        {"decode_hikplatformV20", {"\\Platform.dll", "\\PlayCtrl.dll", "\\HikSDK.dll"}, false, false},
        {"decode_dh", {"\\dhplay.dll"}, false, false},
        {"decode_h3c", {"\\xp_player.dll"}, false, false},
        {"decode_hie", {"\\HIE_MP4Play.dll"}, false, false},
        {"decode_Lc", {"\\NetPlaySDK.dll"}, false, false},
        {"decode_HB", {"\\HBPlaySDK.dll"}, false, false},
        {"decode_WJA", {"\\playctrl.dll"}, false, false},
        {"decode_Posa", {"\\NetPosaPlayerSDK.dll"}, false, false},
        {"decode_Keda", {}, false, false},
        {"decode_kdmpf", {"\\kdmcodec.dll"}, false, false},
        {"decode_HH", {"\\HH5PlayerSDK.dll", "\\HH5KDecoder.dll", "\\HHReadWriterSDK.dll"}, false, false},
        {"decode_TD", {"\\PlaySdkM4.dll", "\\PsPackM4.dll", "\\xvidcore.dll", "\\SPDecV33.dll", "\\XvidDec.dll", "\\TPdec.dll", "\\MjpegDec.dll", "\\AudioDecV33.dll", "\\AudioDec.dll", "\\AudioDecAMR.dll", "\\Asmdec.dll", "\\VideoDecV33.dll", "\\VideoMjpegDec.dll", "\\AVShow.dll", "\\CharRes.dll"}, false, false},
        {"decode_Fiber", {"\\FhzSDK.dll"}, false, false},
        {"decode_qv", {"\\QVPlayer.dll"}, true, false},
        {"decode_an", {"\\lib_VoiceEngine_dll.dll", "\\AudioPlayer.dll", "\\hi_h264dec_w.dll", "\\HiDvrMedia.dll"}, true, false},
        {"decode_xm", {"\\H264Play.dll"}, false, false},
        {"decode_gestec", {"\\DllPlayer.dll"}, false, false},
        {"decode_aster", {"\\yun_connect.dll"}, false, false},
        {"decode_uniview", {"\\redist\\xp_player.dll"}, false, false},
        {"decode_imos", {"\\xp_player.dll", "\\xp_frame.dll"}, false, false},
        {"decode_jiadu", {"\\VideoClientSDK.dll"}, false, false},
        {"decode_hikforgb", {"\\PlayCtrl.dll"}, false, false},
    };
    return rows;
}

const std::vector<VendorRow>& NetRows()
{
    static const std::vector<VendorRow> rows = {
        {"net_hik", {"\\HCNetSDK.dll"}, false, false},
        {"net_hikcard", {"\\Ds40xxSDK.dll", "\\hikclient.dll"}, true, false},
        {"net_dahua", {"\\dhdvr.dll", "\\dhnetsdk.dll"}, true, false},
        {"net_qv", {"\\QVNet.dll"}, true, false},
        {"net_an", {"\\HiDvrNet.dll"}, true, false},
        {"net_hekai", {"\\UVCXUControl.dll", "\\Utils.dll", "\\HKNStream.dll", "\\NetFactory.dll", "\\NodeManger.dll", "\\ChinaLink.dll", "\\sqlite3.dll", "\\libapr-1.dll", "\\pthreadVC2.dll", "\\system.dll", "\\pcCapetown.dll"}, false, true},
        {"net_hikV12", {"\\PlayCtrl.dll"}, true, false},
        {"net_hikV20", {"\\PlayCtrl.dll"}, true, false},
        {"net_xm", {"\\NetSdk.dll"}, false, false},
        {"net_sony", {"\\snccore.dll", "\\sncstrm.dll"}, false, false},
        {"net_td", {"\\NVSSDK.dll"}, false, false},
        {"net_onvif", {"\\OnvifClientSDK.dll", "\\PlayMediaSDK.dll"}, false, false},
        {"net_accsunis", {"\\NetClient.dll", "\\AVPlayer.dll"}, false, false},
        {"net_gestec", {"\\NetSDKDLL.dll", "\\AVPlayer.dll"}, false, false},
        {"net_uniview", {"\\NetDEVSDK.dll"}, false, false},
        {"net_imos", {"\\imos_sdk.dll", "\\xp_frame.dll"}, false, false},
        {"net_jiadu", {"\\VideoClientSDK.dll"}, false, false},
    };
    return rows;
}

}  // namespace libtables
