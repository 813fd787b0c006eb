/*
 * Builds the XML fragments that describe the recorder and its media profiles from a DeviceConfig,
 * as plain strings without the enclosing response element. Configured names go through Escape
 * before Element wraps them. Nothing is stored, so the same configuration gives the same text each
 * time.
 */
#include "simulators/onvif_sim/device_profile.h"

#include "simulators/onvif_sim/soap.h"

namespace onvif_sim {
namespace {

// Inserts the text as it is, so a caller with text from the configuration must escape it first.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

}  // namespace

std::string DeviceInformationXml(const DeviceConfig& config) {
  return Element("tds:Manufacturer", "onvif-sim") + Element("tds:Model", "Simulated recorder") +
         Element("tds:FirmwareVersion", "1.0") +
         Element("tds:SerialNumber", "SIM-" + Escape(config.name)) +
         Element("tds:HardwareId", "onvif-sim");
}

std::string ProfileToken(std::size_t index) {
  return "Profile" + std::to_string(index + 1);
}

// Writes one profile per recording, and an empty string when there are none. The tokens in a
// profile share its number: index 0 gives Profile1, VideoSourceConfig1 and VideoEncoderConfig1 on
// VideoSource1. The ONVIF schema defines these types as sequences, so the order of the appends
// matters.
std::string ProfilesXml(const DeviceConfig& config) {
  const VideoConfig& v = config.video;
  const std::string width = std::to_string(v.width), height = std::to_string(v.height);
  std::string out;
  for (std::size_t i = 0; i < config.recordings.size(); ++i) {
    const std::string name = Escape(config.recordings[i].sourceName);
    const std::string n = std::to_string(i + 1);
    out += "<trt:Profiles token=\"";
    out += ProfileToken(i);
    out += "\" fixed=\"true\">";
    out += Element("tt:Name", name);
    out += "<tt:VideoSourceConfiguration token=\"VideoSourceConfig";
    out += n;
    out += "\">";
    out += Element("tt:Name", name);
    // Each configuration belongs to a single profile, hence a count of 1 here and for the encoder
    // below.
    out += Element("tt:UseCount", "1");
    out += Element("tt:SourceToken", SourceToken(i));
    out += "<tt:Bounds x=\"0\" y=\"0\" width=\"";
    out += width;
    out += "\" height=\"";
    out += height;
    out +=
        "\"/></tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration "
        "token=\"VideoEncoderConfig";
    out += n;
    out += "\">";
    out += Element("tt:Name", name);
    out += Element("tt:UseCount", "1");
    out += Element("tt:Encoding", "H264");
    out += "<tt:Resolution>";
    out += Element("tt:Width", width);
    out += Element("tt:Height", height);
    out += "</tt:Resolution>";
    out += Element("tt:Quality", "5");
    out += "<tt:RateControl>";
    out += Element("tt:FrameRateLimit", std::to_string(v.fps));
    out += Element("tt:EncodingInterval", "1");
    out += Element("tt:BitrateLimit", "0");
    out += "</tt:RateControl><tt:H264>";
    // Counted in frames: the default interval of 10 at 10 fps is one keyframe a second.
    out += Element("tt:GovLength", std::to_string(v.keyframeInterval));
    out += Element("tt:H264Profile", "Baseline");
    out +=
        "</tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
        "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port>"
        "<tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>";
    out += Element("tt:SessionTimeout", "PT60S");
    out += "</tt:VideoEncoderConfiguration></trt:Profiles>";
  }
  return out;
}

}  // namespace onvif_sim
