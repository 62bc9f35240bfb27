import type { User } from "../../service/types";
import { avatarColor, avatarInitials, avatarLabel, presenceLook } from "./avatarLook";
import { useAvatarImage } from "./avatarImage";

export interface AvatarProps {
  user?: User | null;
  /** The label when there is no user. */
  title?: string;
  /** Width and height in pixels. */
  size?: number;
  /** Shows the presence dot; absent for none. */
  online?: boolean;
  /** A text such as an emoji shown instead of a photo or initials. */
  icon?: string;
  /** A file id shown instead of the user's own picture. */
  image?: string | null;
}

export function Avatar({ user, title, size = 40, online, icon, image }: AvatarProps) {
  const photoId = image ? image : user?.avatar || null;
  const photo = useAvatarImage(icon === undefined ? photoId : null);

  if (icon !== undefined) {
    return (
      <div className="avatar avatar-icon" style={{ width: size, height: size, fontSize: 0.5 * size }}>
        {icon}
      </div>
    );
  }

  const label = avatarLabel(user, title);
  const presence = online === undefined ? null : presenceLook(online, user?.status);
  return (
    <div
      className="avatar"
      style={{ width: size, height: size, background: avatarColor(user, label), fontSize: 0.4 * size }}
    >
      {photo ? <img className="avatar-photo" src={photo} alt="" draggable={false} /> : avatarInitials(label) || "?"}
      {presence && <span className={presence.className} title={presence.tooltip} />}
    </div>
  );
}
