// Device colours (red, green, blue, alpha in 0..1) and the current drawing colour.
#pragma once

class NSColor {
public:
    constexpr NSColor() = default;
    constexpr NSColor(double r, double g, double b, double a)
        : red(r), green(g), blue(b), alpha(a) {}

    static NSColor blackColor() { return {0, 0, 0, 1}; }
    static NSColor whiteColor() { return {1, 1, 1, 1}; }
    static NSColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static NSColor darkGrayColor() { return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1}; }
    static NSColor yellowColor() { return {1, 1, 0, 1}; }
    static NSColor redColor() { return {1, 0, 0, 1}; }
    static NSColor colorWithDeviceWhite(double white, double a) { return {white, white, white, a}; }

    NSColor colorWithAlphaComponent(double a) const { return {red, green, blue, a}; }
    double redComponent() const { return red; }
    double greenComponent() const { return green; }
    double blueComponent() const { return blue; }
    double alphaComponent() const { return alpha; }

    // Makes this the fill and the stroke colour of the current drawing context.
    void set() const;
    void setFill() const;
    void setStroke() const;

    bool operator==(const NSColor&) const = default;

private:
    double red = 0, green = 0, blue = 0, alpha = 1;
};
