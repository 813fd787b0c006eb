#include "simulators/onvif_sim/device_profile.h"

#include "simulators/onvif_sim/soap.h"

namespace onvif_sim {
namespace {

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

std::string ProfilesXml(const DeviceConfig& config) {
  const VideoConfig& v = config.video;
  const std::string width = std::to_string(v.width), height = std::to_string(v.height);
  std::string out;
  for (std::size_t i = 0; i < config.recordings.size(); ++i) {
    const std::string name = Escape(config.recordings[i].sourceName);
    const std::string n = std::to_string(i + 1);
    out += "<trt:Profiles token=\"" + ProfileToken(i) + "\" fixed=\"true\">" +
           Element("tt:Name", name) + "<tt:VideoSourceConfiguration token=\"VideoSourceConfig" + n +
           "\">" + Element("tt:Name", name) + Element("tt:UseCount", "1") +
           Element("tt:SourceToken", SourceToken(i)) + "<tt:Bounds x=\"0\" y=\"0\" width=\"" +
           width + "\" height=\"" + height + "\"/></tt:VideoSourceConfiguration>" +
           "<tt:VideoEncoderConfiguration token=\"VideoEncoderConfig" + n + "\">" +
           Element("tt:Name", name) + Element("tt:UseCount", "1") + Element("tt:Encoding", "H264") +
           "<tt:Resolution>" + Element("tt:Width", width) + Element("tt:Height", height) +
           "</tt:Resolution>" + Element("tt:Quality", "5") + "<tt:RateControl>" +
           Element("tt:FrameRateLimit", std::to_string(v.fps)) +
           Element("tt:EncodingInterval", "1") + Element("tt:BitrateLimit", "0") +
           "</tt:RateControl><tt:H264>" +
           Element("tt:GovLength", std::to_string(v.keyframeInterval)) +
           Element("tt:H264Profile", "Baseline") +
           "</tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
           "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port>"
           "<tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>" +
           Element("tt:SessionTimeout", "PT60S") + "</tt:VideoEncoderConfiguration></trt:Profiles>";
  }
  return out;
}

}  // namespace onvif_sim
