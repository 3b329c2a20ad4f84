#pragma once
// The converter's own user-visible texts.

#include <initializer_list>
#include <string>

namespace reelcast::texts {

// `format` with each "%s" replaced by the next value (values are not searched again).
inline std::string fillText(const char* format, std::initializer_list<std::string> values) {
    std::string out = format;
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = out.find("%s", from);
        if (at == std::string::npos) break;
        out.replace(at, 2, v);
        from = at + v.size();
    }
    return out;
}

inline constexpr const char* kStopped = "停止";
inline constexpr const char* kWaiting = "等待中";
inline constexpr const char* kCompleted = "已完成";
inline constexpr const char* kFailed = "出错";

inline constexpr const char* kCannotOpenMovie = "无法打开SWF: ";
inline constexpr const char* kDeleteWhileConverting = "SWF %s 正在转换中, 请先停止转换.";
inline constexpr const char* kConfirmDelete = "确定要删除 %s 吗?";
inline constexpr const char* kCannotStartAvi = "无法初始化AVI视频";
inline constexpr const char* kCannotWriteVideo = "无法写入视频流, 请检查是否有充足的磁盘空间";
// A message about one job: the movie, then the message.
inline constexpr const char* kJobMessage = "SWF %s:\n%s";
// The lines of a row's tip: what tells apart the jobs of one movie.
inline constexpr const char* kTipMovie = "SWF: ";
inline constexpr const char* kTipMusic = "音乐: ";
inline constexpr const char* kTipOutput = "AVI: ";
// A part could not grow past the file size limit the converter runs under (ulimit -f).
inline constexpr const char* kFileSizeLimitReached = "无法写入AVI文件: 已达到文件大小的上限";

// Reasons shown in a failed job's row.
inline constexpr const char* kMovieMissing = "找不到文件";
inline constexpr const char* kNotAMovie = "不是可转换的SWF文件";
inline constexpr const char* kNoFrames = "SWF 没有帧";
inline constexpr const char* kCannotAddAudio = "无法写入声音";
inline constexpr const char* kCannotFinishAvi = "无法完成AVI文件, 请检查是否有充足的磁盘空间";
inline constexpr const char* kConversionFailed = "转换出错";
inline constexpr const char* kMovieUnreadable = "无法读取SWF文件";
inline constexpr const char* kNoSound = "SWF 没有声音, 也没有给出音乐文件";
inline constexpr const char* kMusicUndecodable = "无法解码音乐文件";
inline constexpr const char* kSoundUndecodable = "无法解码SWF的声音";
inline constexpr const char* kSoundFormatUnsupported = "SWF的声音格式无法转换";
inline constexpr const char* kDecoderMissing = "找不到MP3解码程序";
inline constexpr const char* kDecoderTimedOut = "MP3解码程序没有按时结束";
inline constexpr const char* kSoundFileSizeLimit = "解码的声音超过了文件大小的上限";
// The converter's private folder for sounds could not be had: the folder and why.
inline constexpr const char* kNoPrivateFolder = "不能建立临时文件夹: %s";

// A job refused before it is converted: the music, or the place of a part, named with the cause.
inline constexpr const char* kMusicUnusable = "无法使用音乐文件 %s: %s";
inline constexpr const char* kMusicMissing = "找不到文件";
inline constexpr const char* kMusicEmpty = "文件是空的";
inline constexpr const char* kMusicIsFolder = "这是一个文件夹";
inline constexpr const char* kMusicNotAFile = "这不是普通文件 (管道或设备)";
inline constexpr const char* kMusicUnreadable = "不能读取 (%s)";
inline constexpr const char* kOutputUnusable = "无法写入AVI文件 %s: %s";
inline constexpr const char* kOutputNoStem = "文件名只有扩展名, 没有名字";
inline constexpr const char* kOutputFolderMissing = "文件夹 %s 不存在";
inline constexpr const char* kOutputFolderNotFolder = "%s 不是文件夹";
inline constexpr const char* kOutputFolderNotWritable = "不能在文件夹 %s 中写入 (%s)";
inline constexpr const char* kOutputIsFolder = "那里已有一个同名的文件夹";
inline constexpr const char* kOutputNotAFile = "那里已有一个同名的管道或设备";
inline constexpr const char* kOutputIsMovie = "它就是要转换的SWF %s";
inline constexpr const char* kOutputIsMusic = "它就是音乐文件 %s";

inline constexpr const char* kCaption = "Reelcast";
inline constexpr const char* kColumnMovie = "SWF";
inline constexpr const char* kColumnProgress = "进度";
inline constexpr const char* kColumnState = "状态";
inline constexpr const char* kCapture = "转换成 &AVI";
inline constexpr const char* kCancelButton = "停止转换(&S)";
inline constexpr const char* kCancelAction = "停止(&S)";
inline constexpr const char* kMoveUp = "移前";
inline constexpr const char* kMoveDown = "移后";
inline constexpr const char* kDelete = "删除";
inline constexpr const char* kAutoShutDown = "全部转完后自动关机";

inline constexpr const char* kCountdownCaption = "自动关机";
inline constexpr const char* kCountdownInfo = "即将自动关机 ...";
inline constexpr const char* kCountdownCancel = "取消(&C)";
inline constexpr const char* kShuttingDown = "正在关闭计算机 ...";
inline constexpr const char* kPowerOffFailed = "未能关闭计算机: ";

}  // namespace reelcast::texts
