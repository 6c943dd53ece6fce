#pragma once
// A fake /sys and /dev as Linux 6 lays them out, for the port descriptions: device folders with
// their bus and driver links, the ttys' class devices and links in class/tty, their nodes in
// /dev (empty files) and udev's by-id links. Linux only.

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace verup::test {

class FakeSysfs {
public:
    // The tree under root: root/sys and root/dev.
    explicit FakeSysfs(const std::filesystem::path& root) : sys_(root / "sys"), dev_(root / "dev") {
        std::filesystem::create_directories(sys_ / "class" / "tty");
        std::filesystem::create_directories(dev_ / "serial" / "by-id");
    }
    const std::filesystem::path& sys() const { return sys_; }
    const std::filesystem::path& dev() const { return dev_; }
    std::filesystem::path Usb() const { return sys_ / "devices/pci0000:00/0000:00:14.0/usb1"; }

    // The machine of the port tests: a USB serial adapter (FTDI, ttyUSB0) with its by-id link, a
    // USB modem (ACM, ttyACM0) with its own, a 16550A on the PNP bus behind the serial core's
    // port devices (ttyS0), and a platform port with nothing behind it (ttyS1).
    void StandardPorts() {
        // FTDI: USB device 1-2, interface 1-2:1.0, the USB serial port ttyUSB0 (driver ftdi_sio).
        UsbDevice(Usb() / "1-2", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"},
                                  {"product", "FT232R USB UART"}, {"serial", "A1B2C3"}});
        Driver(Usb() / "1-2/1-2:1.0", "usb", "ftdi_sio");
        Driver(Usb() / "1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        Tty("ttyUSB0", Usb() / "1-2/1-2:1.0/ttyUSB0");
        ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");

        // ACM: the interface is the tty's device (driver cdc_acm); no product string.
        UsbDevice(Usb() / "1-3", {{"idVendor", "2341"}, {"idProduct", "0043"},
                                  {"manufacturer", "Arduino (www.arduino.cc)"}, {"serial", "7543"}});
        Driver(Usb() / "1-3/1-3:1.0", "usb", "cdc_acm");
        Tty("ttyACM0", Usb() / "1-3/1-3:1.0");
        ById("usb-Arduino__www.arduino.cc__7543-if00", "ttyACM0");

        // The pnp device (driver "serial"), the serial core's controller and port devices, the
        // port being the tty's device.
        const std::filesystem::path pnp = sys_ / "devices/pnp0/00:01";
        Driver(pnp, "pnp", "serial");
        Driver(pnp / "00:01:0", "serial-base", "ctrl");
        Driver(pnp / "00:01:0/00:01:0.0", "serial-base", "port");
        Tty("ttyS0", pnp / "00:01:0/00:01:0.0");

        // Registered, nothing behind it.
        std::filesystem::create_directories(sys_ / "class/tty/ttyS1");
        std::ofstream(dev_ / "ttyS1") << "";
        // Links that lead elsewhere: a dangling one and one to the port without a device.
        std::filesystem::create_symlink("../../ttyUSB9", dev_ / "serial/by-id/usb-Gone-if00-port0");
        std::filesystem::create_symlink("../../ttyS1", dev_ / "serial/by-id/not-usb");
    }

    void UsbDevice(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& attrs) {
        std::filesystem::create_directories(dir);
        Driver(dir, "usb", "usb");
        for (const auto& [name, value] : attrs) std::ofstream(dir / name) << value << "\n";
    }
    // A device folder with its bus and driver links, as sysfs has them.
    void Driver(const std::filesystem::path& dir, const std::string& bus, const std::string& driver) {
        namespace fs = std::filesystem;
        fs::create_directories(dir);
        fs::create_directories(sys_ / "bus" / bus / "drivers" / driver);
        fs::create_directory_symlink(sys_ / "bus" / bus, dir / "subsystem");
        fs::create_directory_symlink(sys_ / "bus" / bus / "drivers" / driver, dir / "driver");
    }
    // The tty's class device under its device, the link in class/tty, and its node in /dev.
    void Tty(const std::string& name, const std::filesystem::path& device) {
        namespace fs = std::filesystem;
        const fs::path classDev = device / "tty" / name;
        fs::create_directories(classDev);
        fs::create_directory_symlink(device, classDev / "device");
        fs::create_directory_symlink(classDev, sys_ / "class/tty" / name);
        std::ofstream(dev_ / name) << "";
    }
    // udev's link: relative, as udev makes them.
    void ById(const std::string& link, const std::string& tty) {
        std::filesystem::create_symlink("../../" + tty, dev_ / "serial/by-id" / link);
    }

private:
    std::filesystem::path sys_, dev_;
};

}  // namespace verup::test
